"""The real program's pages, loaded from its own scheme in WebKitGTK and driven through
WebKitWebDriver: the policy they are served with holds, and what it allows works."""
import unittest

from webdriver import MAIN_PAGE, WithSession, needs_webdriver

# A 1x1 PNG.
PIXEL = ("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAE"
         "hQGAhKmMIQAAAABJRU5ErkJggg==")
# Loopback with no server: if the policy ever let the picture through, nothing leaves the machine.
FOREIGN_PICTURE = "http://127.0.0.1:9/picture.png"

# Records the policy's refusals from the start of the page on.
WATCH = ("window.__violations = window.__violations || [];"
         "if (!window.__watching) { window.__watching = true;"
         " document.addEventListener('securitypolicyviolation',"
         "  (e) => window.__violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI })); }"
         # A refusal's report is its own task, which may come well after the refused load has failed.
         "window.__refusals = async (directive) => {"
         "  const of = () => window.__violations.filter((v) => v.directive.startsWith(directive));"
         "  for (let i = 0; i < 500 && of().length === 0; i++) await new Promise((r) => setTimeout(r, 10));"
         "  return of(); };")


@needs_webdriver
class PagesTest(WithSession, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.navigate(MAIN_PAGE)

    def test_the_page_comes_from_the_scheme_with_its_policy_and_its_module_runs(self):
        seen = self.session.run("""
            const page = await fetch('/');
            const route = await fetch('/notes/some/route?x=1');
            return { origin: location.origin, label: window.__CV__.label,
                     root: document.getElementById('root').dataset.window,
                     policy: page.headers.get('Content-Security-Policy'), type: page.headers.get('Content-Type'),
                     routePolicy: route.headers.get('Content-Security-Policy'),
                     routeIsPage: (await route.text()) === (await page.text()) };""")
        self.assertEqual(seen["origin"], "app://localhost")
        self.assertEqual(seen["label"], "main")
        self.assertEqual(seen["root"], "main", "the page's entry module did not run")
        self.assertEqual(seen["type"], "text/html")
        policy = seen["policy"]
        self.assertTrue(policy.startswith(
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self' 'sha256-"),
            policy)
        self.assertEqual(seen["routePolicy"], policy)
        self.assertTrue(seen["routeIsPage"])

    def test_an_injected_inline_script_is_refused(self):
        seen = self.session.run(WATCH + """
            const script = document.createElement('script');
            script.textContent = 'window.__injectedRan = true;';
            document.head.appendChild(script);
            const refused = (await window.__refusals('script-src')).length;
            return { ran: window.__injectedRan === true, refused };""")
        self.assertEqual(seen, {"ran": False, "refused": 1})

    def test_a_picture_from_another_origin_is_refused_and_a_data_picture_loads(self):
        seen = self.session.run(WATCH + f"""
            const load = (src) => new Promise((resolve) => {{
              const img = new Image();
              img.onload = () => resolve({{ loaded: true, width: img.naturalWidth }});
              img.onerror = () => resolve({{ loaded: false }});
              img.src = src;
              document.body.appendChild(img);
            }});
            const foreign = await load({FOREIGN_PICTURE!r});
            const data = await load({PIXEL!r});
            return {{ foreign, data,
                      refused: (await window.__refusals('img-src')).map((v) => v.blocked) }};""")
        self.assertEqual(seen["foreign"], {"loaded": False})
        self.assertEqual(seen["data"], {"loaded": True, "width": 1})
        self.assertEqual(seen["refused"], [FOREIGN_PICTURE])

    def test_inline_styles_apply(self):
        seen = self.session.run(WATCH + """
            const style = document.createElement('style');
            style.textContent = '#styled-by-element { height: 17px; }';
            document.head.appendChild(style);
            const box = document.createElement('div');
            box.id = 'styled-by-element';
            box.setAttribute('style', 'width: 23px');
            document.body.appendChild(box);
            const computed = getComputedStyle(box);
            return { width: computed.width, height: computed.height,
                     refused: window.__violations.filter((v) => v.directive.startsWith('style-src')).length };""")
        self.assertEqual(seen, {"width": "23px", "height": "17px", "refused": 0})

    def test_local_storage_keeps_its_values_on_our_origin(self):
        self.session.run("localStorage.setItem('cv.e2e', 'kept'); return null;")
        self.session.navigate("app://localhost/index.html")
        self.assertEqual(self.session.run("return localStorage.getItem('cv.e2e');"), "kept")

    def test_the_page_reaches_only_the_built_in_commands_it_is_granted(self):
        seen = self.session.run("""
            const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ refused: e }));
            return { visible: await outcome(window.__CV__.isVisible()),
                     show: await outcome(window.__CV__.invoke('plugin:window|show')),
                     opener: await outcome(window.__CV__.invoke('plugin:opener|open_url', { url: 'https://example.org' })),
                     emit: await outcome(window.__CV__.invoke('plugin:event|emit', { event: 'x' })) };""")
        self.assertEqual(seen, {
            "visible": {"ok": True},
            "show": {"refused": "Command plugin:window|show not allowed by ACL"},
            "opener": {"refused": "Command plugin:opener|open_url not allowed by ACL"},
            "emit": {"refused": "plugin:event|emit is not available"},
        })


if __name__ == "__main__":
    unittest.main()
