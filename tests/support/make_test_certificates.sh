#!/bin/sh
# Makes the certificates the mail and calendar-server tests present, in FOLDER (which must exist and be empty).
#
# Usage: make_test_certificates.sh FOLDER
#
# ca.pem / ca.key            the tests' own authority; the tests trust it next to the system's
# other-ca.pem               an authority nobody trusts
# For each server certificate NAME.pem (with NAME.key and NAME.sha256, the certificate's
# SHA-256 fingerprint in lower-case hex):
#   good        from ca, for 127.0.0.1, ::1 and localhost, valid now
#   expired     from ca, for the same names, valid only in 2001
#   wronghost   from ca, for mail.elsewhere.example only
#   untrusted   from other-ca, for the loopback names
#   selfsigned  signed by its own key, for the loopback names
# Ends non-zero with openssl's words on standard error when anything fails.
set -eu

dir=$1
cd "$dir"

loopback="IP:127.0.0.1,IP:::1,DNS:localhost"

key() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null
}

# A minimal authority database for `openssl ca`, which alone can set dates in the past.
authority() {
  mkdir -p "$1.db"
  : > "$1.db/index.txt"
  cat > "$1.cnf" <<EOF
[ ca ]
default_ca = this
[ this ]
dir = $dir/$1.db
database = \$dir/index.txt
new_certs_dir = \$dir
rand_serial = yes
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[ anything ]
commonName = supplied
EOF
  key "$1"
  openssl req -x509 -new -key "$1.key" -subj "/CN=$2" -days 3650 -sha256 \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$1.pem"
}

# leaf NAME AUTHORITY SUBJECT_ALT_NAMES STARTDATE ENDDATE
leaf() {
  key "$1"
  openssl req -new -key "$1.key" -subj "/CN=$1.test" -out "$1.csr"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$3" > "$1.ext"
  openssl ca -batch -notext -config "$2.cnf" -cert "$2.pem" -keyfile "$2.key" \
    -startdate "$4" -enddate "$5" -extfile "$1.ext" -in "$1.csr" -out "$1.pem" 2>"$1.log" \
    || { cat "$1.log" >&2; exit 1; }
}

fingerprint() {
  openssl x509 -in "$1.pem" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' \
    | tr 'A-F' 'a-f' > "$1.sha256"
}

authority ca "Brindlecap Test CA"
authority other-ca "Nobody Trusts This CA"

now=$(date -u -d "-1 hour" +%y%m%d%H%M%SZ)
later=$(date -u -d '+30 days' +%y%m%d%H%M%SZ)
leaf good ca "$loopback" "$now" "$later"
leaf expired ca "$loopback" 010101000000Z 011231000000Z
leaf wronghost ca "DNS:mail.elsewhere.example" "$now" "$later"
leaf untrusted other-ca "$loopback" "$now" "$later"

key selfsigned
openssl req -x509 -new -key selfsigned.key -subj "/CN=selfsigned.test" -days 30 -sha256 \
  -addext "subjectAltName=$loopback" -out selfsigned.pem

for name in good expired wronghost untrusted selfsigned; do
  fingerprint "$name"
done
