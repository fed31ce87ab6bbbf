"""The page against the command: a 100 MiB generated help source converted in headless Chromium,
timed from the first read to the output ready for download with the analysis done (the
worker's own clock, and the page's from the file picked to the result shown), against the
native `tv2bk in out > console.log` plus `tv2bk-check in` in the same run, as a ratio; then the
peak resident memory (VmHWM from /proc) of the renderer, which runs the page and its workers,
against the target of the output's size + 64 MiB + 40 bytes per line, and how much the browser
process's own peak grew (it keeps the Blobs, the output among them).

Usage: bench/web_bench.py [SITE [NATIVE_BUILD]] (make bench-web). BENCH_WEB_MIB sets the
size (default 100), BENCH_RUNS the runs (default 3). Reports figures; never fails on them."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(ROOT, 'web', 'tests'))
import page  # noqa: E402

MIB = 1 << 20


def native_seconds(build, source, work):
    tv2bk = os.path.join(build, 'app', 'tv2bk')
    check = os.path.join(build, 'check', 'tv2bk-check')
    out = os.path.join(work, 'native.hlp')
    start = time.perf_counter()
    with open(os.path.join(work, 'console.log'), 'wb') as console:
        subprocess.run([tv2bk, source, out], stdout=console, check=True)
    subprocess.run([check, source], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, out


def vm_hwm(pid):
    """The peak resident memory of process `pid` in bytes, or None if it is gone."""
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def process_peaks(profile):
    """VmHWM in bytes of the browser using `profile` (the process started with it, which holds
    the page's Blobs, the output among them) and of each of its renderers (the processes with
    --type=renderer that descend from it): ({pid: bytes}, {pid: bytes})."""
    parent, cmdline = {}, {}
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open('/proc/%s/stat' % pid) as f:
                parent[int(pid)] = int(f.read().rsplit(')', 1)[1].split()[1])
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                cmdline[int(pid)] = f.read().split(b'\0')
        except OSError:
            continue
    roots = {pid for pid, args in cmdline.items()
             if profile.encode() in b' '.join(args) and b'--type=' not in b' '.join(args)}

    def descends(pid):
        while pid > 1:
            if pid in roots:
                return True
            pid = parent.get(pid, 0)
        return False

    def peaks_of(pids):
        found = {pid: vm_hwm(pid) for pid in pids}
        return {pid: peak for pid, peak in found.items() if peak is not None}

    # A child's command line may come as one string: search it whole.
    renderers = [pid for pid, args in cmdline.items()
                 if b'--type=renderer' in b' '.join(args) and descends(pid)]
    return peaks_of(roots), peaks_of(renderers)


def page_run(site, source, name):
    """One conversion in a fresh browser: worker seconds, page seconds, renderer peaks after it
    and with the page idle, the page's record of the file, the output's size, the wasm memory."""
    p = page.Page(site)
    try:
        p.open()
        idle = process_peaks(p.profile)
        start = time.perf_counter()
        p.pick_files(source)
        doc = p.wait_converted(name, timeout=900)
        wall = time.perf_counter() - start
        worker = p.js('return tv2bkPage.state.docs[0].elapsed') / 1000
        size = p.js('return tv2bkPage.state.docs[0].output.size')
        wasm = p.js('return tv2bkPage.state.docs[0].wasmBytes')
        return worker, wall, process_peaks(p.profile), idle, doc, size, wasm
    finally:
        p.close()


def main():
    site = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build-web', 'site')
    build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, 'build')
    mib = int(os.environ.get('BENCH_WEB_MIB', '100'))
    runs = max(1, int(os.environ.get('BENCH_RUNS', '3')))
    with tempfile.TemporaryDirectory(prefix='tv2bk-web-bench-') as work:
        source = os.path.join(work, 'bench.tav')
        subprocess.run([os.path.join(build, 'bench', 'tv2bk-gen-help'), str(mib), source],
                       check=True, stdout=subprocess.DEVNULL)
        with open(source, 'rb') as f:
            while f.read(8 * MIB):
                pass  # into the page cache, as for the native runs
        natives, workers, walls, peaks, idles, browsers, browser_idles = [], [], [], [], [], [], []
        for _ in range(runs):  # alternating, so both meet the same machine
            seconds, native_out = native_seconds(build, source, work)
            natives.append(seconds)
            worker, wall, peak, idle, doc, size, wasm = page_run(site, source, 'bench.tav')
            workers.append(worker)
            walls.append(wall)
            # No process found (another sandbox layout, say) counts as 0 and is said below.
            browsers.append(max(peak[0].values(), default=0))
            browser_idles.append(max(idle[0].values(), default=0))
            peaks.append(max(peak[1].values(), default=0))
            idles.append(max(idle[1].values(), default=0))
        lines = doc['lines']
        native_size = os.path.getsize(native_out)
        native = statistics.median(natives)
        in_worker = statistics.median(workers)
        wall = statistics.median(walls)
        peak = statistics.median(peaks)
        target = size + 64 * MIB + 40 * lines
        print('web bench: %d MiB source, %d lines, output %d bytes (native %d), %d runs'
              % (mib, lines, size, native_size, runs))
        print('  native tv2bk + tv2bk-check   %8.2f s' % native)
        print('  page, worker: read to ready  %8.2f s   ratio %.2f (target 3: %s)'
              % (in_worker, in_worker / native, 'met' if in_worker <= 3 * native else 'NOT met'))
        print('  page, picked to shown        %8.2f s   ratio %.2f' % (wall, wall / native))
        if peak:
            print('  renderer peak RSS            %8.1f MiB (idle page %.1f MiB)'
                  % (peak / MIB, statistics.median(idles) / MIB))
            growth = peak - statistics.median(idles)
            print('  target: output + 64 MiB + 40 B/line = %.1f MiB: %s; the growth over the idle'
                  ' page, %.1f MiB, %s' % (target / MIB, 'met' if peak <= target else 'NOT met',
                                           growth / MIB,
                                           'is within it' if growth <= target else 'is not'))
        else:
            print('  (no renderer process of the browser was found in /proc: no renderer figure)')
        browser, browser_idle = statistics.median(browsers), statistics.median(browser_idles)
        if browser:
            print('  browser process peak RSS     %8.1f MiB (idle page %.1f MiB): grew %.1f MiB;'
                  ' it holds the output Blob' % (browser / MIB, browser_idle / MIB,
                                                 (browser - browser_idle) / MIB))
        else:
            print('  (the browser process was not found in /proc: no browser figure)')
        print('  the worker\'s wasm memory at its largest: %.1f MiB; the page keeps the'
              ' output in a Blob (outside the renderer) and 20 bytes a line of index'
              % (wasm / MIB))


if __name__ == '__main__':
    main()
