#!/usr/bin/env python3
"""Reference OAuth 1.0a HMAC-SHA1 signatures for the signer tests.

  oauth_reference.py sign IN.json OUT.json
      Each case: method, url, body ([[name, value], ...] or null), client_key,
      client_secret, token, token_secret, timestamp, nonce, verifier, callback.
      Writes the Base64 signature python3-oauthlib makes for each case.

  oauth_reference.py verify IN.json OUT.json
      Each case: method, url, authorization (header value), body_b64 (the raw
      form body as sent), client_secret, token_secret. Recomputes the signature
      from the bytes on the wire (RFC 5849 section 3.4) and writes true/false.
"""
import base64
import hashlib
import hmac
import json
import sys
import urllib.parse


def sign(case):
    from oauthlib.oauth1 import Client, SIGNATURE_HMAC, SIGNATURE_TYPE_AUTH_HEADER
    client = Client(case["client_key"], client_secret=case["client_secret"],
                    resource_owner_key=case["token"] or None,
                    resource_owner_secret=case["token_secret"],
                    signature_method=SIGNATURE_HMAC, signature_type=SIGNATURE_TYPE_AUTH_HEADER,
                    timestamp=case["timestamp"], nonce=case["nonce"],
                    verifier=case.get("verifier") or None, callback_uri=case.get("callback") or None)
    headers = {}
    body = None
    if case.get("body") is not None:
        # As form text: a list or dictionary would lose repeated names.
        body = "&".join(enc(k) + "=" + enc(v) for k, v in case["body"])
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    _, signed, _ = client.sign(case["url"], http_method=case["method"], body=body, headers=headers)
    auth = signed["Authorization"]
    for part in auth[len("OAuth "):].split(", "):
        k, v = part.split("=", 1)
        if k == "oauth_signature":
            return urllib.parse.unquote(v.strip('"'))
    return None


def enc(b):
    if isinstance(b, str):
        b = b.encode("utf-8")
    return urllib.parse.quote(b, safe="-._~")


def form_pairs(raw):
    """Pairs of a form body or query as bytes, '+' read as a space."""
    out = []
    if not raw:
        return out
    for part in raw.split(b"&"):
        if not part:
            continue
        k, _, v = part.partition(b"=")
        out.append((urllib.parse.unquote_to_bytes(k.replace(b"+", b" ")),
                    urllib.parse.unquote_to_bytes(v.replace(b"+", b" "))))
    return out


def verify(case):
    auth = case["authorization"]
    if not auth.startswith("OAuth "):
        return False
    params = []
    given = None
    for part in auth[len("OAuth "):].split(", "):
        k, v = part.split("=", 1)
        v = urllib.parse.unquote_to_bytes(v.strip('"'))
        if k == "oauth_signature":
            given = v.decode()
        elif k != "realm":
            params.append((k.encode(), v))
    url = urllib.parse.urlsplit(case["url"])
    params += form_pairs(url.query.encode())
    params += form_pairs(base64.b64decode(case["body_b64"]))
    norm = "&".join(k + "=" + v for k, v in sorted((enc(k), enc(v)) for k, v in params))
    scheme = url.scheme.lower()
    host = url.hostname.lower()
    port = url.port
    netloc = host if port is None or (scheme, port) in (("http", 80), ("https", 443)) else "%s:%d" % (host, port)
    base_uri = "%s://%s%s" % (scheme, netloc, url.path or "/")
    base = "&".join([case["method"].upper(), enc(base_uri), enc(norm)])
    key = (enc(case["client_secret"]) + "&" + enc(case["token_secret"])).encode()
    digest = base64.b64encode(hmac.new(key, base.encode(), hashlib.sha1).digest()).decode()
    return hmac.compare_digest(digest, given or "")


def main():
    mode, src, dst = sys.argv[1:4]
    with open(src, encoding="utf-8") as f:
        cases = json.load(f)
    fn = sign if mode == "sign" else verify
    with open(dst, "w", encoding="utf-8") as f:
        json.dump([fn(c) for c in cases], f)


if __name__ == "__main__":
    main()
