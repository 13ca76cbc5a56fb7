#!/usr/bin/python3
# Acts as the source of an XDND drag: offers TEXT on the given window, drops,
# serves the text when asked and waits for the drop to be finished.
# Usage: xdnd_source.py WINDOW_ID TEXT   (exit 0 once XdndFinished arrived)
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

target = int(sys.argv[1], 0)
payload = sys.argv[2].encode("utf-8")

d = display.Display()
screen = d.screen()
src = screen.root.create_window(0, 0, 1, 1, 0, screen.root_depth)
atom = lambda name: d.intern_atom(name)
XdndEnter, XdndPosition, XdndStatus = atom("XdndEnter"), atom("XdndPosition"), atom("XdndStatus")
XdndDrop, XdndFinished, XdndSelection = atom("XdndDrop"), atom("XdndFinished"), atom("XdndSelection")
XdndActionCopy = atom("XdndActionCopy")
text_types = [atom("text/uri-list"), atom("UTF8_STRING"), atom("TEXT")]


def send(kind, data):
    ev = event.ClientMessage(window=target, client_type=kind, data=(32, data))
    d.send_event(target, ev, event_mask=0)
    d.flush()


def wait_for(check, what):
    deadline = time.time() + 120
    while time.time() < deadline:
        while d.pending_events():
            ev = d.next_event()
            done = check(ev)
            if done:
                return ev
        time.sleep(0.01)
    print("no " + what, file=sys.stderr)
    sys.exit(2)


def is_message(kind):
    return lambda ev: ev.type == X.ClientMessage and ev.client_type == kind


src.set_selection_owner(XdndSelection, X.CurrentTime)
send(XdndEnter, [src.id, 5 << 24] + text_types)
send(XdndPosition, [src.id, 0, (20 << 16) | 20, X.CurrentTime, XdndActionCopy])
status = wait_for(is_message(XdndStatus), "XdndStatus")
if status.data[1][1] & 1 == 0:
    print("drop refused", file=sys.stderr)
    sys.exit(3)
print("status")
send(XdndDrop, [src.id, 0, X.CurrentTime, 0, 0])


def serve(ev):
    if ev.type == X.SelectionRequest:
        req = ev
        req.requestor.change_property(req.property, req.target, 8, payload)
        note = event.SelectionNotify(time=req.time, requestor=req.requestor, selection=req.selection,
                                     target=req.target, property=req.property)
        req.requestor.send_event(note)
        d.flush()
        print("served")
        return False
    return is_message(XdndFinished)(ev)


finished = wait_for(serve, "XdndFinished")
print("finished %d" % (finished.data[1][1] & 1))
sys.exit(0 if finished.data[1][1] & 1 else 4)
