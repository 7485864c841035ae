#!/usr/bin/python3
"""The tests' home router: a UPnP Internet Gateway Device of our own.

It answers SSDP searches on 239.255.255.250:1900 with a LOCATION on its own address, serves a
device description, accepts the SOAP actions of a WAN connection service and writes one JSON line
on stdout for everything it sees ("ready", "search", "answer", "get", "sent", "soap", "mark").

Run it where it is the default gateway of the client (a network namespace of its own): a search
answer comes back by unicast, but the search itself goes out by the client's default route.
"""
import argparse
import json
import re
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GROUP = "239.255.255.250"
IGD1 = "urn:schemas-upnp-org:device:InternetGatewayDevice:1"
IGD2 = "urn:schemas-upnp-org:device:InternetGatewayDevice:2"
ANSWERED_TARGETS = {IGD1, IGD2, "upnp:rootdevice", "ssdp:all",
                    "urn:schemas-upnp-org:device:WANDevice:1",
                    "urn:schemas-upnp-org:device:WANConnectionDevice:1",
                    "urn:schemas-upnp-org:service:WANIPConnection:1",
                    "urn:schemas-upnp-org:service:WANPPPConnection:1"}
SERVICE_PREFIX = "urn:schemas-upnp-org:service:"
EXTERNAL_ADDRESS = "81.2.69.160"

out_lock = threading.Lock()


def say(**event):
    with out_lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def service_xml(name, control):
    short = name.split(":")[0]
    return ("<service><serviceType>%s%s</serviceType><serviceId>urn:upnp-org:serviceId:%s1</serviceId>"
            "<controlURL>%s</controlURL><eventSubURL>/evt/%s</eventSubURL><SCPDURL>/%s.xml</SCPDURL></service>"
            % (SERVICE_PREFIX, name, short, control, short, short))


def description(opts, port):
    own = "http://%s:%d" % (opts.answer_from, port)
    foreign = "http://%s:%d" % (opts.foreign_host, port)
    services = {
        "ip": [("WANIPConnection:1", own + "/ctl/IP")],
        "relative": [("WANIPConnection:1", "/ctl/IP")],
        "ppp": [("WANPPPConnection:1", "/ctl/PPP")],
        "both": [("WANPPPConnection:1", "/ctl/PPP"), ("WANIPConnection:1", "/ctl/IP")],
        "foreign": [("WANIPConnection:1", foreign + "/ctl/IP")],
        "none": [],
    }[opts.variant]
    connection = "".join(service_xml(name, control) for name, control in services)
    text = ('<?xml version="1.0"?>\n<root xmlns="urn:schemas-upnp-org:device-1-0">'
            "<specVersion><major>1</major><minor>0</minor></specVersion>"
            "<device><deviceType>%s</deviceType><friendlyName>Test router</friendlyName>"
            "<manufacturer>Velmora tests</manufacturer><modelName>stand-in</modelName>"
            "<UDN>uuid:00000000-0000-0000-0000-000000000001</UDN>"
            "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>"
            "<friendlyName>WAN</friendlyName><UDN>uuid:00000000-0000-0000-0000-000000000002</UDN>"
            "<serviceList>%s</serviceList>"
            "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
            "<friendlyName>WAN connection</friendlyName><UDN>uuid:00000000-0000-0000-0000-000000000003</UDN>"
            "<serviceList>%s</serviceList></device></deviceList></device></deviceList>"
            "<presentationURL>%s/</presentationURL></device>"
            % (IGD1, service_xml("WANCommonInterfaceConfig:1", "/ctl/CIC"), connection, own))
    if opts.description_bytes > len(text):
        text += "<!--" + "x" * (opts.description_bytes - len(text)) + "-->"
    return (text + "</root>\n").encode()


def argument(body, name):
    found = re.search(r"<%s>([^<]*)</%s>" % (name, name), body)
    return found.group(1) if found else None


def soap_answer(service, action, inner=""):
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            '<u:%sResponse xmlns:u="%s">%s</u:%sResponse></s:Body></s:Envelope>'
            % (action, service, inner, action)).encode()


def soap_fault(code, text):
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><s:Fault>'
            "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
            '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>%d</errorCode>'
            "<errorDescription>%s</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>"
            % (code, text)).encode()


class Router:
    def __init__(self, opts):
        self.opts = opts
        self.lock = threading.Lock()
        self.mappings = {}  # (external port, protocol) -> argument dict
        self.adds = 0

    def act(self, service, action, body):
        """(status, answer) for one SOAP action."""
        with self.lock:
            if action == "AddPortMapping":
                self.adds += 1
                if self.opts.fault == "add" or (self.opts.fault == "renew" and self.adds > 1):
                    return 500, soap_fault(718, "ConflictInMappingEntry")
                key = (argument(body, "NewExternalPort"), argument(body, "NewProtocol"))
                self.mappings[key] = {n: argument(body, n) for n in (
                    "NewInternalPort", "NewInternalClient", "NewEnabled", "NewPortMappingDescription",
                    "NewLeaseDuration", "NewRemoteHost")}
                return 200, soap_answer(service, action)
            if action == "DeletePortMapping":
                key = (argument(body, "NewExternalPort"), argument(body, "NewProtocol"))
                if self.mappings.pop(key, None) is None:
                    return 500, soap_fault(714, "NoSuchEntryInArray")
                return 200, soap_answer(service, action)
            if action == "GetStatusInfo":
                return 200, soap_answer(service, action, "<NewConnectionStatus>Connected</NewConnectionStatus>"
                                        "<NewLastConnectionError>ERROR_NONE</NewLastConnectionError>"
                                        "<NewUptime>1000</NewUptime>")
            if action == "GetExternalIPAddress":
                return 200, soap_answer(service, action,
                                        "<NewExternalIPAddress>%s</NewExternalIPAddress>" % EXTERNAL_ADDRESS)
            if action == "GetSpecificPortMappingEntry":
                key = (argument(body, "NewExternalPort"), argument(body, "NewProtocol"))
                entry = self.mappings.get(key)
                if entry is None:
                    return 500, soap_fault(714, "NoSuchEntryInArray")
                inner = "".join("<%s>%s</%s>" % (n, entry[n] or "", n) for n in (
                    "NewInternalPort", "NewInternalClient", "NewEnabled", "NewPortMappingDescription",
                    "NewLeaseDuration"))
                return 200, soap_answer(service, action, inner)
            return 500, soap_fault(401, "Invalid Action")


def serve_http(opts, router):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send_body(self, status, body, content_type, length=True):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            if length:
                self.send_header("Content-Length", str(len(body)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            complete = True
            try:
                for at in range(0, len(body), 65536):
                    self.wfile.write(body[at:at + 65536])
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                complete = False
            say(event="sent", path=self.path, complete=complete)

        def do_GET(self):
            say(event="get", path=self.path, frm=self.client_address[0])
            if self.path == "/mark":
                say(event="mark")
                self.send_body(200, b"marked\n", "text/plain")
            elif self.path in ("/desc.xml", "/decoy.xml") and opts.stall_description:
                time.sleep(60)
            elif self.path in ("/desc.xml", "/decoy.xml"):
                self.send_body(200, description(opts, self.server.server_port), 'text/xml; charset="utf-8"',
                               length=not opts.no_length)
            else:
                self.send_body(404, b"", "text/plain")

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length).decode("utf-8", "replace")
            soap_action = self.headers.get("SOAPAction", "")
            found = re.fullmatch(r'"?([^#"]*)#([^"]*)"?', soap_action.strip())
            service, action = (found.group(1), found.group(2)) if found else ("", "")
            say(event="soap", path=self.path, action=action, service=service, body=body,
                headers={k.lower(): v for k, v in self.headers.items()})
            if not service.startswith(SERVICE_PREFIX):
                self.send_body(500, soap_fault(401, "Invalid Action"), 'text/xml; charset="utf-8"')
                return
            if action == "DeletePortMapping" and opts.delete_delay_ms > 0:
                time.sleep(opts.delete_delay_ms / 1000.0)
            status, answer = router.act(service, action, body)
            if opts.answer_bytes > len(answer):
                answer += b" " * (opts.answer_bytes - len(answer))
            self.send_body(status, answer, 'text/xml; charset="utf-8"')

    server = ThreadingHTTPServer(("0.0.0.0", 0), Handler)
    server.daemon_threads = True
    return server


def ssdp_listener(opts):
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("", 1900))
    listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                        struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(opts.join)))
    listener.settimeout(0.2)
    return listener


def serve_ssdp(opts, listener, port, stop):
    senders = {}

    def sender(address):
        if address not in senders:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((address, 0))
            senders[address] = s
        return senders[address]

    decoy = opts.decoy.split(",") if opts.decoy else None
    while not stop.is_set():
        try:
            data, peer = listener.recvfrom(65536)
        except socket.timeout:
            continue
        text = data.decode("utf-8", "replace")
        if not text.startswith("M-SEARCH"):
            continue
        found = re.search(r"(?im)^st:\s*(\S+)", text)
        target = found.group(1) if found else ""
        say(event="search", st=target, frm=peer[0], port=peer[1], text=text)
        if target not in ANSWERED_TARGETS:
            continue
        # The decoy answers the first search target; the router itself the others.
        if decoy and target == IGD1:
            source, host, path = decoy[0], decoy[1], "/decoy.xml"
        else:
            source, host, path = opts.answer_from, opts.location_host or opts.answer_from, "/desc.xml"
        location = "http://%s:%d%s" % (host, port, path)
        answer = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nEXT:\r\nLOCATION: %s\r\n"
                  "SERVER: Linux/6 UPnP/1.0 stand-in/1\r\nST: %s\r\nUSN: uuid:00000000-0000-0000-0000-000000000001::%s"
                  "\r\n\r\n" % (location, target, target))
        sender(source).sendto(answer.encode(), peer)
        say(event="answer", st=target, source=source, location=location)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--answer-from", required=True, help="the router's own address: answers come from it")
    parser.add_argument("--join", help="the address of the interface that joins the SSDP group")
    parser.add_argument("--location-host", help="the host that LOCATION names (the answer's source when not given)")
    parser.add_argument("--foreign-host", default="192.0.2.9", help="the host of the 'foreign' control URL")
    parser.add_argument("--variant", default="ip", choices=["ip", "relative", "ppp", "both", "foreign", "none"])
    parser.add_argument("--decoy", help="SOURCE,HOST: the answer to the first search target comes from SOURCE "
                                        "and names HOST")
    parser.add_argument("--description-bytes", type=int, default=0)
    parser.add_argument("--no-length", action="store_true", help="send the description without its length")
    parser.add_argument("--stall-description", action="store_true", help="never send the description")
    parser.add_argument("--answer-bytes", type=int, default=0, help="pad every SOAP answer to this size")
    parser.add_argument("--fault", default="none", choices=["none", "add", "renew"])
    parser.add_argument("--delete-delay-ms", type=int, default=0)
    opts = parser.parse_args()
    opts.join = opts.join or opts.answer_from

    router = Router(opts)
    server = serve_http(opts, router)
    port = server.server_port
    stop = threading.Event()
    # Joined before "ready", so that no search the client sends after it is missed.
    ssdp = threading.Thread(target=serve_ssdp, args=(opts, ssdp_listener(opts), port, stop), daemon=True)
    ssdp.start()
    say(event="ready", port=port)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    stop.set()


if __name__ == "__main__":
    main()
