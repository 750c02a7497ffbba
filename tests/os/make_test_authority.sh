#!/usr/bin/env bash
# Makes, in the current folder, a certificate authority that only the tests
# trust, a server certificate from it (server.key, server.crt) and a
# self-signed one (self.key, self.crt), all for localhost and 127.0.0.1.
#
# make_test_authority.sh file   the tests hand ca.crt to the client
# make_test_authority.sh wine   the authority joins the Root store of the
#                               Wine prefix until remove_test_authority.sh
# The signing key is deleted at once, so the authority vouches for these two
# certificates only.
set -euo pipefail
trust=$1

ec() { openssl ecparam -name prime256v1 -genkey -noout -out "$1" 2>/dev/null; }
san="subjectAltName=IP:127.0.0.1,DNS:localhost"

# Wine 8 hands an ECDSA signature's two integers on at the length they
# happen to have instead of the key's 32 bytes, so it refuses a certificate
# (the authority's own included) whose r or s is shorter: about one
# signature in 128. Each certificate is signed again until both are full.

# Whether the signature in TEXT, openssl's text form of a certificate, has
# both integers full length. DER gives each as 02, its length and its bytes,
# with a 0 byte first when the first bit is set.
full_length_signature() {
  local der=${1##*Signature Value:}
  der=${der%%-----BEGIN*}
  der=${der//[$' \n:']/}
  local r_length=$((16#${der:6:2}))
  local r=${der:8:2*r_length}
  local s_length=$((16#${der:10+2*r_length:2}))
  local s=${der:12+2*r_length:2*s_length}
  r=${r#00}
  s=${s#00}
  ((${#r} == 64 && ${#s} == 64))
}
# sign CERT OPENSSL-ARGUMENTS...
sign() {
  local cert=$1 text
  shift
  for _ in {1..40}; do
    text=$(openssl "$@" -text 2>/dev/null)
    if full_length_signature "$text"; then
      printf -- '-----BEGIN CERTIFICATE-----%s\n' "${text#*-----BEGIN CERTIFICATE-----}" >"$cert"
      return 0
    fi
  done
  echo "no signature of full length for $cert" >&2
  return 1
}

ec ca.key
sign ca.crt req -x509 -new -key ca.key -days 2 -subj "/CN=Vemtra test authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign"
ec server.key
openssl req -new -key server.key -subj "/CN=127.0.0.1" -out server.csr 2>/dev/null
printf '%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" >server.ext
sign server.crt x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext
ec self.key
sign self.crt req -x509 -new -key self.key -days 2 -subj "/CN=127.0.0.1" -addext "$san"
rm -f ca.key server.csr

if [[ $trust == wine ]]; then
  # A certificate in a registry store is kept as its properties, each a
  # little-endian id, 1 and length, then the bytes; id 32 holds the DER form.
  openssl x509 -in ca.crt -outform DER -out ca.der
  thumbprint=$(openssl x509 -in ca.crt -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
  length=$(printf '%08x' "$(stat -c %s ca.der)")
  blob=2000000001000000${length:6:2}${length:4:2}${length:2:2}${length:0:2}$(od -An -v -tx1 ca.der | tr -d ' \n')
  wine reg add "HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$thumbprint" \
    /v Blob /t REG_BINARY /d "$blob" /f </dev/null >/dev/null 2>&1
  echo "$thumbprint" >wine-root
  echo "${WINEPREFIX:-$HOME/.wine}" >wine-prefix
fi
echo "$trust" >trust
