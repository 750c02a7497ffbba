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

ec ca.key
openssl req -x509 -new -key ca.key -days 2 -subj "/CN=Vemtra test authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" -out ca.crt 2>/dev/null
ec server.key
openssl req -new -key server.key -subj "/CN=127.0.0.1" -out server.csr 2>/dev/null
printf '%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" >server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.crt 2>/dev/null
ec self.key
openssl req -x509 -new -key self.key -days 2 -subj "/CN=127.0.0.1" -addext "$san" -out self.crt 2>/dev/null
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
