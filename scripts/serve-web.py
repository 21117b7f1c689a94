#!/usr/bin/python3
"""Serves the page's folder on this computer only, sending the gzip-compressed copy of a file
(FILE.gz, which scripts/build-web.sh puts beside each) to a browser that takes it:

    python3 scripts/serve-web.py [SITE_DIR [PORT]]      (default: build-web/site 8000)

then open http://127.0.0.1:PORT/. Python's own http.server sends every file whole; this one
sends the 0.4 MB the page compresses to instead of its 1 MB.
"""

import http.server
import os
import sys


class CompressedFirst(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        takes_gzip = "gzip" in self.headers.get("Accept-Encoding", "")
        if not takes_gzip or not os.path.isfile(path + ".gz"):
            return super().send_head()
        try:
            file = open(path + ".gz", "rb")
        except OSError as error:
            self.send_error(404, f"cannot open {self.path}: {error.strerror}")
            return None
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(os.fstat(file.fileno()).st_size))
        self.send_header("Vary", "Accept-Encoding")
        self.end_headers()
        return file


def main() -> int:
    site = sys.argv[1] if len(sys.argv) > 1 else "build-web/site"
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 8000
    if not os.path.isfile(os.path.join(site, "index.html")):
        print(f"serve-web: {site} holds no page; scripts/build-web.sh makes one", file=sys.stderr)
        return 2
    handler = lambda *args: CompressedFirst(*args, directory=site)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        print(f"serve-web: cannot listen on 127.0.0.1:{port}: {error.strerror}", file=sys.stderr)
        return 2
    print(f"serve-web: http://127.0.0.1:{port}/ ({site}, compressed where the browser takes it)")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
