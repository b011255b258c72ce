"""An attacker between the program and its service, as a mitmproxy addon.

Loaded by the end-to-end run into mitmdump in reverse-proxy mode
(mitmdump -s rewrite_link.py --set evil_link_file=PATH
--set other_product_file=PATH). While the file named by evil_link_file holds
a link, every version_list.json that passes has its first version's download
link replaced with it; everything else, the signatures included, passes
unchanged, and so does everything while the file is empty. While the file
named by other_product_file holds a product id, every request's ?id= is
rewritten into it on its way to the service, which then answers with that
product's files, signatures included. The run switches the attacks on and off
between two starts of the program without restarting the proxy.

Each response is logged with what was done to it, so that the run can tell
which requests went through the proxy and that the attack really took place.
"""

import json

from mitmproxy import ctx, http


class RewriteLink:
    def load(self, loader):
        loader.add_option("evil_link_file", str, "",
                          "a file holding the link put in place of the first version's "
                          "download link; empty or missing: pass everything unchanged")
        loader.add_option("other_product_file", str, "",
                          "a file holding the product id put in place of every request's "
                          "?id=; empty or missing: pass the requests unchanged")

    @staticmethod
    def switch(path):
        try:
            with open(path, encoding="utf-8") as f:
                return f.read().strip()
        except OSError:
            return ""

    def evil_link(self):
        return self.switch(ctx.options.evil_link_file)

    def request(self, flow: http.HTTPFlow) -> None:
        product = self.switch(ctx.options.other_product_file)
        if not product or "id" not in flow.request.query:
            return
        before = flow.request.path
        flow.request.query["id"] = product
        ctx.log.info(f"rewrite_link: query: {before} -> {flow.request.path}")

    def response(self, flow: http.HTTPFlow) -> None:
        path = flow.request.path
        status = flow.response.status_code
        evil_link = self.evil_link()
        if not evil_link or status != 200 \
                or flow.request.path_components[-1:] != ("version_list.json",):
            ctx.log.info(f"rewrite_link: {path}: {status}, passed unchanged")
            return
        try:
            versions = json.loads(flow.response.content)
            genuine = versions[0]["url"]
        except (ValueError, LookupError, TypeError) as error:
            ctx.log.warn(f"rewrite_link: {path}: {status}, not a version list, passed "
                         f"unchanged: {error}")
            return
        versions[0]["url"] = evil_link
        # Setting the content keeps the response's encoding and length right.
        flow.response.content = json.dumps(versions, ensure_ascii=False, indent=2).encode()
        ctx.log.info(f"rewrite_link: {path}: {status}, rewrote the first version's link "
                     f"{genuine} -> {evil_link}")


addons = [RewriteLink()]
