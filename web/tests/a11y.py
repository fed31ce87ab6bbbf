"""The automated accessibility check of the page's tests: axe-core (installed from npm into
web/node_modules by make web-npm) injected into the page as it stands, its serious and critical
violations returned in words."""
import os

AXE = os.path.join(os.path.dirname(__file__), '..', 'node_modules', 'axe-core', 'axe.min.js')


def serious_violations(page):
    """[(rule, impact, [targets])] for every serious or critical violation on the page now."""
    if not page.js('return !!window.axe'):
        with open(AXE, encoding='utf-8') as f:
            page.driver.execute_script(f.read())
    found = page.js_async('''
        const done = arguments[0];
        axe.run(document, { resultTypes: ['violations'] }).then(
          (r) => done(r.violations.map((v) => [v.id, v.impact, v.nodes.map((n) => n.target.join(' '))])),
          (e) => done([['axe failed', String(e), []]]));
    ''')
    return [tuple(v) for v in found if v[1] in ('serious', 'critical')]
