#!/usr/bin/env python3
"""Makes the throwaway CAs and server certificates of the tests with openssl.

    make_certs.py DIR

Writes into DIR: ca.pem/.key ("Launcher Test CA"), otherca.pem/.key
("Untrusted Test CA"), and the leaf certificates server (127.0.0.1 and
localhost, from ca), wronghost (wrong-host.example, from ca) and unknownca
(127.0.0.1 and localhost, from otherca), each .pem and .key. Creates
DIR/ready last (DIR is created when missing; an earlier "ready" goes
first), so that a caller that cannot wait for this process (a test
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
    for _ in range(50):
        sign_ca(folder, name, subject)
        if full_length_signature(folder, name):
            return
    raise RuntimeError("no CA certificate with a full-length signature in 50 tries")


def sign_ca(folder, name, subject):
    openssl(folder, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj", subject,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def der_item(data, offset):
    """The (tag, content start, content end) of the DER item at offset."""
    tag = data[offset]
    length = data[offset + 1]
    start = offset + 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    return tag, start, start + length


def full_length_signature(folder, name):
    """Whether both numbers of the certificate's ECDSA signature take all 32
    bytes. Wine's certificate check rejects a signature whose r or s is
    shorter (about one certificate in 128), so such a certificate is made
    again rather than left to fail a test now and then."""
    der = subprocess.run(["openssl", "x509", "-in", name + ".pem", "-outform", "DER"], cwd=folder,
                         capture_output=True, check=True).stdout
    _, start, _ = der_item(der, 0)
    _, _, after_tbs = der_item(der, start)
    _, _, after_algorithm = der_item(der, after_tbs)
    _, bits_start, _ = der_item(der, after_algorithm)
    signature = der[bits_start + 1:]  # past the unused-bits byte
    _, sequence_start, _ = der_item(signature, 0)
    _, r_start, r_end = der_item(signature, sequence_start)
    _, s_start, s_end = der_item(signature, r_end)
    significant = lambda number: len(number.lstrip(b"\0"))
    return significant(signature[r_start:r_end]) == 32 and significant(signature[s_start:s_end]) == 32


def make_leaf(folder, name, ca, alt_names):
    for _ in range(50):
        sign_leaf(folder, name, ca, alt_names)
        if full_length_signature(folder, name):
            return
    raise RuntimeError("no certificate with a full-length signature in 50 tries")


def sign_leaf(folder, name, ca, alt_names):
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
    # Made again in a folder used before: whoever waits for "ready" must not
    # take the old certificates while the new ones are being written.
    os.makedirs(folder, exist_ok=True)
    for marker in ("ready", "failed"):
        try:
            os.remove(os.path.join(folder, marker))
        except FileNotFoundError:
            pass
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
