#!/usr/bin/env bash
# Makes a test PKI for rehearsing a release, and for the tests: two roots of their own, one for
# code signing and one for time stamps, so that neither vouches for the other's job.
#
#   scripts/make-test-pki.sh DIR [--publisher NAME]   makes DIR (new or empty) and the files below
#   scripts/make-test-pki.sh --serve DIR [--port N]   starts the time-stamping service on 127.0.0.1
#                                                     in the background, writes its address to
#                                                     DIR/tsa.url and prints it (port: a free one)
#   scripts/make-test-pki.sh --stop DIR               stops the service --serve started
#
# DIR receives, for release.sh's options:
#   vendor.p12, vendor.pass   --pkcs12, --pass-file: a code signing certificate (key usage
#                             digitalSignature, extended key usage codeSigning) for NAME (its
#                             subject's CN and O; default "Rehearsal Vendor"), with its key, and
#                             the PKCS#12 file's password (random) in a file of its own
#   ca.pem                    --ca-file: the code signing root that issued it
#   tsa-ca.pem                --tsa-ca-file: the time-stamping root, which issued only the
#                             service's certificate (extended key usage timeStamping, critical)
# and what the roots and the service sign with (ca.key, tsa-ca.key, tsa.pem, tsa.key, tsa.cnf).
# The certificates are valid for 30 days. Only for rehearsals and tests: the users' Windows
# trusts neither root. Exit status 0 when done, 2 with one line for any problem.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
me=make-test-pki.sh
die() {
  echo "$me: $*" >&2
  exit 2
}
usage="usage: $me DIR [--publisher NAME] | $me --serve DIR [--port N] | $me --stop DIR (see --help)"
days=30

case "${1-}" in
  -h | --help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  --serve)
    [ $# = 2 ] || { [ $# = 4 ] && [ "$3" = --port ]; } || die "$usage"
    exec python3 -I "$root/scripts/test-tsa.py" serve "$2" "${4-0}" ;;
  --stop)
    [ $# = 2 ] || die "$usage"
    exec python3 -I "$root/scripts/test-tsa.py" stop "$2" ;;
  "" | -*) die "$usage" ;;
esac
dir="$1" publisher="Rehearsal Vendor"
shift
if [ $# -gt 0 ]; then
  [ $# = 2 ] && [ "$1" = --publisher ] && [ -n "$2" ] || die "$usage"
  publisher="$2"
fi
# The rule of release.sh's --company, which should name the same vendor; a slash would end the
# subject's attribute.
case "$publisher" in *'"'* | *\\* | */* | *$'\n'* | *$'\r'* | *$'\t'*)
  die "--publisher must be one line without quotes, slashes or backslashes" ;;
esac
if [ -e "$dir" ] || [ -L "$dir" ]; then
  [ -d "$dir" ] && [ ! -L "$dir" ] || die "$dir: exists and is not a folder"
  [ -z "$(ls -A "$dir")" ] || die "$dir: is not empty; name a new or empty folder"
fi
case "$(realpath -m "$dir")/" in "$root"/*)
  echo "$me: warning: $dir lies inside the checkout; keep keys and passwords outside it" >&2 ;;
esac
mkdir -p -- "$dir" 2>/dev/null || die "$dir: cannot make it"
chmod 700 "$dir"
umask 077
cd "$dir"

# Each step's output only when it fails.
run() {
  local log
  log="$("$@" 2>&1)" || die "$1 $2: $(grep -m1 -iE 'error|unable|invalid|problem' <<<"$log" || echo failed)"
}
serial() { echo "0x$(openssl rand -hex 8)"; }
root_ca() { # NAME CN
  run openssl req -x509 -newkey rsa:2048 -nodes -utf8 -days "$((days + 1))" -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash" -keyout "$1.key" -out "$1.pem"
}
issue() { # NAME SUBJECT CA EXTENSIONS: NAME.key and NAME.pem, issued by CA
  run openssl req -newkey rsa:2048 -nodes -utf8 -subj "$2" -keyout "$1.key" -out "$1.csr"
  printf 'basicConstraints=critical,CA:FALSE\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n%s\n' "$4" >"$1.ext"
  run openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -set_serial "$(serial)" -days "$days" \
    -extfile "$1.ext" -out "$1.pem"
  rm -f -- "$1.csr" "$1.ext"
}

root_ca ca "Rehearsal Code Signing Root"
issue vendor "/CN=$publisher/O=$publisher" ca \
  "keyUsage=critical,digitalSignature"$'\n'"extendedKeyUsage=codeSigning"
openssl rand -hex 16 >vendor.pass
run openssl pkcs12 -export -in vendor.pem -inkey vendor.key -certfile ca.pem -name "$publisher" \
  -passout file:vendor.pass -out vendor.p12
rm -f -- vendor.key vendor.pem  # the PKCS#12 file holds both

root_ca tsa-ca "Rehearsal Time Stamping Root"
issue tsa "/CN=Rehearsal Time Stamping Service" tsa-ca \
  "keyUsage=critical,digitalSignature"$'\n'"extendedKeyUsage=critical,timeStamping"
echo 01 >tsa.serial
here="$(pwd -P)"
cat >tsa.cnf <<EOF
# openssl ts -reply, as scripts/test-tsa.py runs it for each query.
[tsa]
default_tsa = rehearsal
[rehearsal]
serial = $here/tsa.serial
signer_cert = $here/tsa.pem
certs = $here/tsa.pem
signer_key = $here/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
ess_cert_id_alg = sha256
EOF
chmod go+r ca.pem tsa-ca.pem
echo "$me: in $dir: vendor.p12 and vendor.pass for \"$publisher\" (--pkcs12, --pass-file), ca.pem (--ca-file), tsa-ca.pem (--tsa-ca-file); the time-stamping service: $me --serve $dir"
