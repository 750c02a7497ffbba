// Prints node_url_cases.inc: what Node's URL makes of each input below (href,
// host and origin, or failure), as a C++ table for url_node_cases_test.cpp.
// Run: node node_url_cases.mjs > node_url_cases.inc
// Only inputs on which Node follows the URL standard belong here.

const absolute = [
  // schemes, special and not
  "http://example.com/", "HTTP://EXAMPLE.COM", "HtTpS://Example.Com:443/a", "ws://a:80/", "wss://a:443",
  "ftp://a:21/x", "ftp://a:2121/x", "sc://a/b", "SC://A/B", "a+b-c.d://x/", "mailto:Someone@Example.com",
  "javascript:alert(1)", "data:text/plain,a b", "data:,%41 %zz", "urn:isbn:0451450523", "about:blank",
  "about:blank#x", "about:blank?x", "1http://a/", "+a://b/", "http:", "https:", "sc:", "http:a", "https:/a",
  "http:\\\\a\\b", "https:////a/b", "http:/\\/\\a", "sc:/a/b", "sc:///a", "sc://", "sc://@/", "sc://:/",
  "sc://a:/", "sc://a:12/", "sc://a:x/",
  // leading/trailing controls, tabs and newlines
  "  http://a/ ", "\u0000\u001fhttp://a/\u0001", "ht\ttp://a\n.b/c\rd", "http://a/\t?\n#\r",
  // credentials
  "http://user@a/", "http://user:pass@a/", "http://u:p:q@a/", "http://a@b@c/", "http://@a/",
  "http://:@a/", "http://:p@a/", "http://u:@a/", "http://@/", "http://u@/", "http://a b@c/",
  "http://ü:ö@a/", "http://%41:%zz@a/", "http://[:]@a/", "sc://u:p@a/", "http://a:b@c:29/d",
  "http://user@[::1]/", "http://\\@a/", "sc://\\@a/",
  // ports
  "http://a:80/", "http://a:0080/", "http://a:8080/", "http://a:0/", "http://a:65535/", "http://a:65536/",
  "http://a:99999999999999999999/", "http://a:/", "http://a:x/", "http://a:8x/", "http://a: 80/",
  "https://a:443/", "https://a:444/", "http://a:80:80/", "http://:80/", "ws://a:443/", "ftp://a:80/",
  "http://a:00000000000000000000443/",
  // hosts: domains
  "http://ExAmPle.CoM/", "http://a.b.c./", "http://a..b/", "http://./", "http://../", "http://-a-.b/",
  "http://a_b.c/", "http://a%2Eb/", "http://%41.com/", "http://a%25b/", "http://a%00b/", "http://a%zzb/",
  "http://a<b/", "http://a>b/", "http://a^b/", "http://a|b/", "http://a b/", "http://a%20b/", "http://a%/",
  "http://a]/", "http://[a/", "http://a[b]/", "http://a*b/", "http://a!$&'()*+,;=b/", "http://a`{}~b/",
  "http://a\u007fb/", "http://\u0000/", "http://a\u0001b/",
  // hosts: IPv4
  "http://127.0.0.1/", "http://0x7f.1/", "http://0x7f.1:80/", "http://0x7F.0.0.1/", "http://0177.0.0.1/",
  "http://0177.1/", "http://2130706433/", "http://017700000001/", "http://0x7f000001/", "http://127.1/",
  "http://127.0.1/", "http://1.2.3.4./", "http://1.2.3.4../", "http://1.2.3.4.5/", "http://1.2.3.09/",
  "http://09.1/", "http://0x/", "http://0x.0x.0/", "http://0X10.0/", "http://00/", "http://08/",
  "http://4294967295/", "http://4294967296/", "http://0xffffffff/", "http://0x100000000/",
  "http://256.0.0.1/", "http://1.256.0.1/", "http://1.2.65535/", "http://1.2.65536/", "http://1.16777215/",
  "http://1.16777216/", "http://0xG/", "http://foo.09/", "http://foo.0x/", "http://foo.0x1g/",
  "http://foo.1/", "http://1.foo/", "http://foo.bar.0x7f/", "http://%30x7f.1/", "http://１２７.0.0.1/",
  "http://0..0x300/", "http://1.2.3.4.5.6/", "http://999999999999999999999/", "http://0x0000000000000001/",
  "sc://127.0.0.1/", "sc://0x7f.1/", "http://.1/", "http://1./",
  // hosts: IPv6
  "http://[::1]/", "http://[::]/", "http://[0:0:0:0:0:0:0:1]/", "http://[1:0:0:2::3:0]/",
  "http://[0:0:1:0:0:1:0:0]/", "http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8:9]/",
  "http://[1::2::3]/", "http://[::ffff:1.2.3.4]/", "http://[::1.2.3.4]/", "http://[::ffff:1.2.3]/",
  "http://[::ffff:1.2.3.4.5]/", "http://[::ffff:256.2.3.4]/", "http://[::ffff:01.2.3.4]/",
  "http://[1:2:3:4:5:6:1.2.3.4]/", "http://[1:2:3:4:5:6:7:1.2.3.4]/", "http://[ABCD::EF]/",
  "http://[00001::]/", "http://[1:]/", "http://[:1]/", "http://[1::]/", "http://[::1]:8080/",
  "http://[::1:]/", "http://[::1]x/", "http://[::1%]/", "http://[::1]:/", "http://[::1/", "http://[]/",
  "http://[:]/", "http://[::.1.2.3]/", "http://[1:2:3:4:5:6:7::]/", "http://[::2:3:4:5:6:7:8]/",
  "http://[0:0:0:1:0:0:0:0]/", "http://[1:0:0:1:0:0:0:1]/", "http://[fe80::1%25eth0]/", "sc://[::1]/",
  "sc://[::1/", "http://[::127.0.0.1]/", "http://[::ffff:7f00:1]/", "http://[1:2::3:4:5:6:7]/",
  // hosts: IDNA
  "http://münchen.de/", "http://MÜNCHEN.DE/", "http://xn--mnchen-3ya.de/", "http://XN--MNCHEN-3YA.de/",
  "http://ａｂｃ.com/", "http://日本語。ＪＰ/", "http://日本語．jp/", "http://例え｡テスト/", "http://Ⅷ.com/",
  "http://عربي.com/", "http://%C3%BC.com/", "http://%c3%bc.com/", "http://%ff.com/", "http://xn--zz/",
  "http://xn--abc/", "http://xn--a/", "http://xn--/", "http://xn--ab.com/", "http://a.xn--zz.b/",
  "http://\u00ad/", "http://a\u00adb.com/", "http://％４１.com/", 
"http://xn--ngbrx4e.com/", "http://ñ.com:8080/", "http://ü.xn--tda/",
  "http://xn--tda/", "http://xn--Tda/", "http://xn--mnchen-3ya.xn--tda/", "http://a.ü/", "http://ü./",
  "http://Ａ.com/", "http://ß.com/".replace("ß", "ö"),
  "sc://münchen.de/", "sc://%C3%BC/", "sc://ü/", "sc://xn--zz/",
  // opaque hosts
  "sc://a b/", "sc://a%20b/", "sc://a<b/", "sc://a^b/", "sc://a|b/", "sc://%/", "sc://a%zz/",
  "sc://ñ/", "sc://a\u0001b/", "sc://a\u007fb/", "sc://A.B/", "sc://a!$&'()*+,;=b/", "sc://a`{}b/",
  "sc://a\"b/", "sc://[/", "sc://]/",
  // paths
  "http://a/b/c/./d", "http://a/b/c/../d", "http://a/b/../../../d", "http://a/./", "http://a/../",
  "http://a/%2e/b", "http://a/%2E%2e/b", "http://a/.%2e/b", "http://a/%2e./b", "http://a/b/..",
  "http://a/b/.", "http://a/b/%2e", "http://a/b/..%2f/c", "http://a/...", "http://a/.a./b",
  "http://a\\b\\c", "http://a/b\\..\\c", "sc://a/b\\..\\c", "sc://a/b/../c", "sc://a/./b", "sc:/../a",
  "sc:/./a", "sc:/.//a", "sc:/..//a", "sc://a/..//b", "sc:/a/..", "sc:/a/b/..", "sc://a/",
  "http://a/%", "http://a/%zz/%41", "http://a/ü/é", "http://a/\u0000/\u001f",
  "http://a/\u007f", "http://a/?#", "http://a/;p=1", "http://a/b;c/d", "http://a/[]", "http://a/'",
  "http://a/:@!$&()*+,;=", "sc:/ü", "sc:/a b", "http://a/\ud83d\ude00",
  // opaque paths
  "sc:a b", "sc:a%zz", "sc:ü", "sc:\u0001\u007f", "sc:a/../b", "sc:\\a", "sc: a",
  "sc:a#f", "sc:a?q#f", "sc:a\"<>`", "mailto:a@b?subject=hi there", "sc:a/./b/../c",
  // queries
  "http://a/?q=1&r=2", "http://a/?a b", "http://a/?'", "sc://a/?'", "http://a/?\"<>", "http://a/?`{}|^",
  "http://a/?ü", "http://a/?%zz", "http://a/??", "http://a?x", "sc://a?x", "http://a/?#", "http://a/?\u0001",
  "http://a/?\u007f", "http://a/?a#b?c",
  // fragments
  "http://a/#f", "http://a/#a b", "http://a/#\"<>`", "http://a/#'{}|^", "http://a/#ü", "http://a/##",
  "http://a/#?", "http://a/#%zz", "http://a/#\u0000", "http://a#x", "sc:#x", "sc://a#x",
  // file
  "file:///a/b", "file:/a", "file:a", "file://a/b", "file://localhost/a", "file://LOCALHOST/a",
  "file://localhost./a", "file:///C:/a", "file:///C|/a", "file://C:/a", "file://C|/a", "file:C:/a",
  "file:/C|/a", "file:///C:/../a", "file:///C:/../../a", "file:///C:/a/../../..", "file:///c:",
  "file://host/C|/a", "file:\\\\host\\a", "file:///a?q#f", "file://ü/a", "file://[::1]/a",
  "file://0x7f.1/a", "file://a:80/b", "file://a b/", "file://%41/a", "file:///", "file://",
  "file:", "file:?q", "file:#f", "FILE://A/b", "file:////a", "file:///a/./b/../c", "file://1.2.3.4.5/",
  "file://C:", "file:///C:", "file:///C", "file:///CC:/a", "file:///C:a", "file:/C:/../..",
  // blob origins
  "blob:https://a.com:443/x", "blob:http://a/x", "blob:ws://a/x", "blob:ftp://a/x", "blob:file:///x",
  "blob:sc://a/x", "blob:x", "blob:blob:http://a/x", "blob:https://[::1]:8443/",
  // the sync service and the local server
  "https://sync.corbelwick.io", "https://sync.corbelwick.io/", "https://sync.corbelwick.io/business",
  "https://sync.corbelwick.io/business/", "https://SYNC.Corbelwick.IO:443/business",
  "https://sync.corbelwick.io:8443/", "http://127.0.0.1:51234/", "http://127.0.0.1:51234/setup?x=1#y",
  "http://localhost:51234/", "http://0x7f.1:51234/", "http://2130706433:51234/", "http://127.1:51234/",
  "https://127.0.0.1:51234/", "http://[::ffff:127.0.0.1]:51234/", "http://127.0.0.1.:51234/",
];

// These depend on UTS #46 nontransitional processing (deviation characters
// kept, joiners checked), which an IDNA2003 system conversion lacks.
const uts46 = [
  "http://faß.de/", "http://FASS.de/", "http://a\u200Cb/", "http://a\u200Db/", "http://ςa.com/",
  "http://Σa.com/", "http://xn--fa-hia.de/", "http://\u0645\u0647\u200C\u0627.com/",
];

// Node 20's URL follows the standard as it read before "^" joined the path
// percent-encode set and before an opaque path's last space ahead of "?" or
// "#" was encoded; its href differs there, its host and origin do not. The
// standard's href for these is in url_parser_test.cpp.
const olderStandard = [
  "http://a/ \"<>`{}|^~", "sc://a/ \"<>`{}|^", "sc:a b ?q", "foo://host/^", "https://host/^",
  "non-special:opaque  ?hi", "non-special:opaque  #hi",
];

const relative = [
  ["/x", "http://a/b/c"], ["x", "http://a/b/c"], ["../x", "http://a/b/c"], ["./x", "http://a/b/c"],
  ["//h/x", "http://a/b/c"], ["\\\\h\\x", "http://a/b/c"], ["?q", "http://a/b/c?r#f"],
  ["#g", "http://a/b/c?r#f"], ["", "http://a/b/c?r#f"], ["http:x", "http://a/b/c"],
  ["http:/x", "http://a/b/c"], ["https:x", "http://a/b/c"], ["sc:x", "http://a/b/c"],
  ["x", "sc://a/b/c"], ["//h", "sc://a/b"], ["/x", "sc:/a"], ["#f", "sc:opaque"], ["x", "sc:opaque"],
  ["?q", "sc:opaque"], ["x", "file:///C:/a/b"], ["/x", "file:///C:/a/b"], ["//h/x", "file:///C:/a"],
  ["D:/x", "file:///C:/a/b"], ["..", "file:///C:/"], ["?q", "file:///a/b"], ["#f", "file:///a/b"],
  ["file:x", "file:///a/b"], ["file:", "file://h/a?q"], ["x", "file://h/a/b"], ["\\x", "file:///C:/a"],
  ["/", "http://a:81/b"], ["//@", "http://a/"], ["//u@h:1/p", "http://a/"], ["ü", "http://a/b"],
  [" \t/x\n", "http://a/b"], ["..\\..\\x", "http://a/b/c/d"], ["x", "about:blank"],
];

function cString(text) {
  let out = '"';
  for (const byte of Buffer.from(text, "utf8")) {
    const c = String.fromCharCode(byte);
    if (byte >= 0x20 && byte < 0x7f && c !== '"' && c !== "\\" && c !== "?") out += c;
    else out += "\\" + byte.toString(8).padStart(3, "0");
  }
  return out + '"sv';
}

function row(input, base, needsUts46 = false, olderStandard = false) {
  let cells;
  try {
    const url = base === undefined ? new URL(input) : new URL(input, base);
    cells = ["true", cString(url.href), cString(url.host), cString(url.origin)];
  } catch {
    cells = ["false", '""sv', '""sv', '""sv'];
  }
  const baseCell = base === undefined ? '""sv' : cString(base);
  return `{${cString(input)}, ${baseCell}, ${cells.join(", ")}, ${needsUts46}, ${olderStandard}},`;
}

const lines = ["// Generated by node_url_cases.mjs; do not edit."];
for (const input of absolute) lines.push(row(input));
for (const [input, base] of relative) lines.push(row(input, base));
for (const input of uts46) lines.push(row(input, undefined, true));
for (const input of olderStandard) lines.push(row(input, undefined, false, true));
console.log(lines.join("\n"));
