#!/usr/bin/env python3
"""How long the control channel takes to answer while the game takes a burst.

Starts bench/node/push_server.mjs with --push-on-join (every client that joins
gets COUNT pushes at once, unasked) on a free loopback port, then the game
headless with --control against it (plain messages, consent given, a
temporary data folder). From the first pushed message until the last one has
been routed, a "hello" command goes every 20 ms; the reply times give the
median and the worst wait. Prints one JSON line.

    bench/burst_control.py build/release/marigold [--count 100000] [--size 100]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('marigold')
    parser.add_argument('--count', type=int, default=100000)
    parser.add_argument('--size', type=int, default=100)
    args = parser.parse_args()

    server = subprocess.Popen(['node', os.path.join(ROOT, 'bench/node/push_server.mjs'), '--count', str(args.count),
                               '--sizes', str(args.size), '--push-on-join', str(args.size)],
                              stdout=subprocess.PIPE, text=True)
    app = None
    try:
        port = int(server.stdout.readline().split()[1])
        work = tempfile.mkdtemp(prefix='marigold-burst.')
        with open(os.path.join(work, 'device.json'), 'w') as f:
            f.write('{"consentGiven":1}')
        with open(os.path.join(work, 'config.json'), 'w') as f:
            json.dump({'encrypt': False}, f)
        app = subprocess.Popen([args.marigold, '--headless', '--control', '--server', f'http://127.0.0.1:{port}',
                                '--config', os.path.join(work, 'config.json'), '--data-dir', work,
                                '--device-id', 'burst-1'],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               bufsize=1)
        state = {'messages': 0, 'first': None, 'last': None}
        sent, waits = {}, []
        lock = threading.Lock()

        def read():
            for line in app.stdout:
                try:
                    event = json.loads(line)
                except ValueError:
                    continue
                now = time.monotonic()
                if event.get('event') == 'message' and event.get('en') == 'benchPush':
                    state['messages'] += 1
                    state['first'] = state['first'] or now
                    state['last'] = now
                elif event.get('cmd') == 'hello':
                    with lock:
                        if event.get('id') in sent:
                            waits.append(now - sent.pop(event['id']))

        threading.Thread(target=read, daemon=True).start()
        deadline = time.monotonic() + 120
        while state['first'] is None and time.monotonic() < deadline:
            time.sleep(0.001)
        k = 0
        while state['messages'] < args.count and time.monotonic() < deadline:
            with lock:
                sent[k] = time.monotonic()
            app.stdin.write(json.dumps({'cmd': 'hello', 'id': k}) + '\n')
            app.stdin.flush()
            k += 1
            time.sleep(0.02)
        time.sleep(0.2)
        if state['messages'] < args.count:
            print(f"burst_control: {state['messages']} of {args.count} messages arrived", file=sys.stderr)
            return 1
        waits.sort()
        print(json.dumps({
            'messages': state['messages'],
            'burst_seconds': round(state['last'] - state['first'], 3),
            'hellos_answered': len(waits),
            'hellos_unanswered': len(sent),
            'wait_median_ms': round(waits[len(waits) // 2] * 1000, 1) if waits else None,
            'wait_max_ms': round(waits[-1] * 1000, 1) if waits else None,
        }))
        return 0
    finally:
        if app:
            app.kill()
            app.wait()
        server.terminate()
        server.wait()


if __name__ == '__main__':
    sys.exit(main())
