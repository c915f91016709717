#!/usr/bin/env python3
"""Makes the throwaway CAs and server certificates of the tests with openssl.

    make_certs.py DIR

Writes into DIR: ca.pem/.key ("Launcher Test CA"), otherca.pem/.key
("Untrusted Test CA"), and the leaf certificates server (127.0.0.1 and
localhost, from ca), wronghost (wrong-host.example, from ca) and unknownca
(127.0.0.1 and localhost, from otherca), each .pem and .key. Creates
DIR/ready last, so that a caller that cannot wait for this process (a test
program under Wine) can wait for that file. Exits non-zero, writing
DIR/failed with openssl's output, when openssl fails.
"""
import os
import subprocess
import sys


def openssl(folder, *arguments):
    result = subprocess.run(["openssl", *arguments], cwd=folder, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (" ".join(arguments), result.stderr))


def make_ca(folder, name, subject):
    openssl(folder, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj", subject,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def make_leaf(folder, name, ca, alt_names):
    openssl(folder, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=launcher test server")
    with open(os.path.join(folder, name + ".ext"), "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % alt_names)
    openssl(folder, "x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
            "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext")


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder = sys.argv[1]
    try:
        make_ca(folder, "ca", "/CN=Launcher Test CA")
        make_ca(folder, "otherca", "/CN=Untrusted Test CA")
        make_leaf(folder, "server", "ca", "IP:127.0.0.1,DNS:localhost")
        make_leaf(folder, "wronghost", "ca", "DNS:wrong-host.example")
        make_leaf(folder, "unknownca", "otherca", "IP:127.0.0.1,DNS:localhost")
    except (RuntimeError, OSError) as e:
        with open(os.path.join(folder, "failed"), "w") as f:
            f.write(str(e))
        print(e, file=sys.stderr)
        return 1
    with open(os.path.join(folder, "ready"), "w") as f:
        f.write("ready\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
