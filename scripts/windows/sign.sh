#!/usr/bin/env bash
# Authenticode-signs a Windows program or installer in place:
#   sign.sh <osslsigncode> <certificate.pem> <key.pem> <file.exe>
# SHA-256, no time stamp (signing needs no network). The build calls it when
# VELMORA_SIGN_CERTIFICATE and VELMORA_SIGN_KEY are set.
set -euo pipefail
[[ $# -eq 4 ]] || { echo "usage: $0 osslsigncode certificate.pem key.pem file.exe" >&2; exit 2; }
osslsigncode=$1 certificate=$2 key=$3 file=$4
signed="$file.signing"
"$osslsigncode" sign -certs "$certificate" -key "$key" -h sha256 \
    -n "Velmora Helper" -i "https://velmora-helper.example.org/" \
    -in "$file" -out "$signed" >/dev/null
mv -f "$signed" "$file"
echo "signed: $file"
