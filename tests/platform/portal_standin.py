#!/usr/bin/python3
# A stand-in for the desktop's file-chooser portal on a private session bus:
# records each request it gets as JSON into LOG and answers with ANSWER (a
# file URI; empty means the user cancelled).
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

log_path, answer = sys.argv[1], sys.argv[2]
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
requests = []


class Request(dbus.service.Object):
    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, code, results):
        pass

    @dbus.service.method('org.freedesktop.portal.Request')
    def Close(self):
        pass


def filter_list(value):
    return [str(value[0]), [[int(kind), str(pattern)] for kind, pattern in value[1]]]


class FileChooser(dbus.service.Object):
    def handle(self, method, parent, title, options, sender):
        token = str(options['handle_token'])
        path = '/org/freedesktop/portal/desktop/request/%s/%s' % (sender[1:].replace('.', '_'), token)
        record = {'method': method, 'parent': str(parent), 'title': str(title), 'path': path,
                  'modal': bool(options.get('modal', False)),
                  'filters': [filter_list(f) for f in options.get('filters', [])]}
        if 'current_filter' in options:
            record['current_filter'] = filter_list(options['current_filter'])
        if 'current_folder' in options:
            record['current_folder'] = bytes(bytearray(options['current_folder'])).decode('utf-8', 'replace')
        if 'current_name' in options:
            record['current_name'] = str(options['current_name'])
        with open(log_path, 'w') as log:
            json.dump(record, log)
        request = Request(bus, path)
        requests.append(request)

        def respond():
            if answer:
                request.Response(dbus.UInt32(0), dbus.Dictionary({'uris': dbus.Array([answer], signature='s')},
                                                                  signature='sv'))
            else:
                request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature='sv'))
            return False
        GLib.timeout_add(50, respond)
        return dbus.ObjectPath(path)

    @dbus.service.method('org.freedesktop.portal.FileChooser', in_signature='ssa{sv}', out_signature='o',
                         sender_keyword='sender')
    def OpenFile(self, parent, title, options, sender=None):
        return self.handle('OpenFile', parent, title, options, sender)

    @dbus.service.method('org.freedesktop.portal.FileChooser', in_signature='ssa{sv}', out_signature='o',
                         sender_keyword='sender')
    def SaveFile(self, parent, title, options, sender=None):
        return self.handle('SaveFile', parent, title, options, sender)


name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)
FileChooser(bus, '/org/freedesktop/portal/desktop')
print('ready', flush=True)
GLib.MainLoop().run()
