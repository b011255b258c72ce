#!/usr/bin/env bash
# Authenticode-signs a Windows program or installer in place:
#   sign.sh <osslsigncode> <certificate.pem> <key.pem> <file.exe> [time-stamp-url]
# SHA-256. With the address of an RFC 3161 time-stamp authority the signature
# also gets its time stamp, and stays valid after the certificate has expired;
# without one it has none, and this says so. The build calls it when
# VELMORA_SIGN_CERTIFICATE and VELMORA_SIGN_KEY are set (and passes
# VELMORA_SIGN_TIMESTAMP_URL).
set -euo pipefail
[[ $# -eq 4 || $# -eq 5 ]] || {
    echo "usage: $0 osslsigncode certificate.pem key.pem file.exe [time-stamp-url]" >&2
    exit 2
}
osslsigncode=$1 certificate=$2 key=$3 file=$4 timestamp=${5:-}
signed="$file.signing"
stamp=()
[[ -n "$timestamp" ]] && stamp=(-ts "$timestamp")
rm -f "$signed"
"$osslsigncode" sign -certs "$certificate" -key "$key" -h sha256 "${stamp[@]}" \
    -n "Velmora Helper" -i "https://velmora-helper.example.org/" \
    -in "$file" -out "$signed" >/dev/null
mv -f "$signed" "$file"
if [[ -n "$timestamp" ]]; then
    echo "signed, time-stamped by $timestamp: $file"
else
    echo "signed without a time stamp (valid only until the certificate expires): $file"
fi
