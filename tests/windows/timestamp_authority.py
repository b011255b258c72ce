#!/usr/bin/python3
"""A time-stamp authority (RFC 3161) on 127.0.0.1 for the windows stage.

Makes a throwaway certificate authority and a time-stamping certificate it
issues in FOLDER, then answers every POST of a time-stamp query with the
reply that `openssl ts -reply` makes for it. Prints its address on the first
line of standard output, then serves until it is stopped. The stage signs
with `VELMORA_SIGN_TIMESTAMP_URL` set to that address and verifies the time
stamps with `osslsigncode verify -TSA-CAfile FOLDER/tsa-ca.pem`.

    timestamp_authority.py FOLDER
"""

import http.server
import os
import subprocess
import sys
import tempfile

CONFIG = """\
[ req ]
distinguished_name = name
[ name ]
[ authority ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ stamper ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ tsa ]
default_tsa = stamps
[ stamps ]
serial = {folder}/tsa-serial
crypto_device = builtin
signer_cert = {folder}/tsa.pem
certs = {folder}/tsa-ca.pem
signer_key = {folder}/tsa-key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def openssl(*arguments):
    subprocess.run(["openssl", *arguments], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(folder):
    config = os.path.join(folder, "tsa.cnf")
    with open(config, "w") as file:
        file.write(CONFIG.format(folder=folder))
    with open(os.path.join(folder, "tsa-serial"), "w") as file:
        file.write("01\n")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-config", config,
            "-extensions", "authority", "-subj", "/CN=Velmora Helper test time-stamp CA",
            "-keyout", os.path.join(folder, "tsa-ca-key.pem"),
            "-out", os.path.join(folder, "tsa-ca.pem"))
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-config", config,
            "-subj", "/CN=Velmora Helper test time-stamp authority",
            "-keyout", os.path.join(folder, "tsa-key.pem"),
            "-out", os.path.join(folder, "tsa.csr"))
    openssl("x509", "-req", "-days", "2", "-in", os.path.join(folder, "tsa.csr"),
            "-CA", os.path.join(folder, "tsa-ca.pem"),
            "-CAkey", os.path.join(folder, "tsa-ca-key.pem"), "-set_serial", "2",
            "-extfile", config, "-extensions", "stamper",
            "-out", os.path.join(folder, "tsa.pem"))
    return config


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = os.path.abspath(sys.argv[1])
    os.makedirs(folder, exist_ok=True)
    config = make_certificates(folder)

    class Authority(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            with tempfile.TemporaryDirectory(dir=folder) as work:
                query_path = os.path.join(work, "query.tsq")
                reply_path = os.path.join(work, "reply.tsr")
                with open(query_path, "wb") as file:
                    file.write(query)
                result = subprocess.run(
                    ["openssl", "ts", "-reply", "-config", config, "-queryfile", query_path,
                     "-out", reply_path], stdin=subprocess.DEVNULL, capture_output=True)
                if result.returncode != 0:
                    self.send_error(500, result.stderr.decode(errors="replace")[-200:])
                    return
                with open(reply_path, "rb") as file:
                    reply = file.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)
            with open(os.path.join(folder, "tsa-requests.log"), "a") as log:
                log.write(f"{self.path} {len(query)} bytes answered\n")

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Authority)
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
