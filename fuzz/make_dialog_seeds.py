#!/usr/bin/env python3
"""Writes the seed inputs of dialog_fuzz into fuzz/corpus/dialog/.

An input is one setup byte, then events: an op byte and the bytes that op
reads (see fuzz/dialog_fuzz.cpp). Run again after changing the ops there.
"""
import os
import struct

# Setup byte: low two bits the state, then flags.
IDLE, SELECTED, WAITING, PROGRAMMING = 0, 1, 2, 3
WITH_NODE, TMP_PORT, LARGE_IMAGE, PORT_TAKEN, NO_SOCKET = 0x04, 0x08, 0x10, 0x20, 0x40

# Ops, in the order of dialog_fuzz.cpp's Op.
(DATAGRAM, JOB_FRAME, ART_NET, BOOT_REPLY, TICKS, RECEIVE_ERROR, CLICK, FADER, SPIN,
 PICK_DEVICE, PICK_LIST, TYPE, TOGGLE, ANSWER_NO, CHOOSE_FILE, MENU, CLOCK_TIME,
 DURING_NEXT_BOX) = range(18)

# Indexes into dialog_fuzz.cpp's tables.
CLICK_DISCOVER, CLICK_USE_TMP_PORT, CLICK_REFRESH, CLICK_SET_AUTOPATCH = 0, 6, 7, 9
CLICK_SET_CLOCK, CLICK_UPLOAD = 15, 17
JOB_OK, JOB_ERROR, JOB_DISCOVER, JOB_SETTINGS, JOB_DMX, JOB_BOOT = range(6)
ART_POLL_REPLY, ART_TOD_DATA, ART_IP_PROG_REPLY, ART_RDM = range(4)
BOOT_REQUEST, BOOT_BLOCK, BOOT_START = 0, 1, 2
FIELD_BOARD_IP, FIELD_TMP_PORT = 0, 9


def datagram(payload, sender=0):
    return bytes([DATAGRAM, sender]) + struct.pack(">H", len(payload)) + payload


def job_frame(pick, payload):
    return bytes([JOB_FRAME, pick, len(payload)]) + payload


def art_net(pick, payload):
    return bytes([ART_NET, pick]) + struct.pack(">H", len(payload)) + payload


def ticks(n):
    return bytes([TICKS, n - 1])


def click(index):
    return bytes([CLICK, index])


def boot_reply(pick, version=0x0103):
    return bytes([BOOT_REPLY, pick]) + struct.pack(">H", version)


def typed(field, text):
    return bytes([TYPE, field, len(text)]) + text


MAC = bytes([0x00, 0x50, 0xC2, 0x12, 0x34, 0x56])
DISCOVER_REPLY = bytes([0x00, 0x0B, 0xBF]) + MAC + bytes([10, 0, 0, 5])
SETTINGS_REPLY = (bytes([0x00, 0x29, 0xCD, 0x01, 0, 0, 0]) + MAC + bytes(4) +
                  bytes([255, 255, 255, 0, 10, 0, 0, 255, 0x36, 0x19]) + bytes(8) +
                  bytes([10, 0, 0, 1, 10, 0, 0, 1]))
POLL_REPLY_NAME = b"Pellion Zoridu".ljust(64, b"\0")
# Art-Net bytes after the OpCode: address, port, version 1.2A, switches, OEM,
# UBEA, status, ESTA, the two names, report, ports and SwIn (universe 3).
POLL_REPLY = (bytes(6) + bytes([0x01, 0x2A]) + bytes(8) + b"Zoridu".ljust(18, b"\0") +
              POLL_REPLY_NAME + bytes(64 + 2 + 4 + 4 + 4) + bytes([3, 0, 0, 0]))
AUTOPATCH_REPLY = bytes([0x01, 0x01, 0x23, 0, 0, 0x40, 8, 80, 90, 0x05])
OUTPUTS_REPLY = bytes([0x04, 0x0F, 0x12, 0x34])

SEEDS = {
    "discovery_reply": bytes([IDLE]) + click(CLICK_DISCOVER) + datagram(DISCOVER_REPLY) + ticks(1),
    "settings_reply": bytes([SELECTED]) + datagram(SETTINGS_REPLY) + ticks(1),
    "short_settings_reply": bytes([SELECTED]) + datagram(SETTINGS_REPLY[:27]) + ticks(1),
    "art_poll_reply": bytes([SELECTED]) + art_net(ART_POLL_REPLY, POLL_REPLY) + ticks(2),
    "tod_data_then_clock": bytes([SELECTED]) + art_net(ART_TOD_DATA, bytes(18) + MAC) +
    bytes([CLOCK_TIME, 47, 2, 28, 23, 59, 58, 3]) + click(CLICK_SET_CLOCK),
    "dmx_replies": bytes([SELECTED]) + job_frame(JOB_DMX, AUTOPATCH_REPLY) +
    job_frame(JOB_DMX, OUTPUTS_REPLY) + ticks(1) + click(CLICK_SET_AUTOPATCH),
    "boot_reply": bytes([WAITING | WITH_NODE]) + boot_reply(BOOT_REQUEST) +
    boot_reply(BOOT_BLOCK) + boot_reply(BOOT_START),
    "large_upload": bytes([WAITING | LARGE_IMAGE]) + boot_reply(BOOT_REQUEST) +
    boot_reply(BOOT_BLOCK) * 4 + job_frame(JOB_ERROR, b"") + ticks(6) + boot_reply(BOOT_BLOCK) * 9 +
    boot_reply(BOOT_START),
    "upload_timeout": bytes([PROGRAMMING | LARGE_IMAGE]) + ticks(64) + ticks(64),
    "tmp_port_faders": bytes([IDLE | TMP_PORT]) + bytes([FADER, 0, 0, SPIN, 1, FADER, 7, 128]) +
    ticks(31),
    "typed_fields": bytes([IDLE]) + typed(FIELD_BOARD_IP, b"0x0a.0.0377.5") +
    typed(FIELD_TMP_PORT, b"65536") + click(CLICK_USE_TMP_PORT) + click(CLICK_REFRESH),
    "box_lets_datagrams_in": bytes([SELECTED]) + bytes([DURING_NEXT_BOX, 2, RECEIVE_ERROR, 104]) +
    datagram(DISCOVER_REPLY) + datagram(bytes([0x00, 0x01, 0x97])) + ticks(1),
    "port_taken": bytes([SELECTED | PORT_TAKEN]) + click(CLICK_DISCOVER) + ticks(1),
    "no_socket": bytes([IDLE | NO_SOCKET]),
    "junk": bytes([IDLE]) + datagram(bytes(range(256)) * 2) + datagram(b"\x00\x01") +
    datagram(b"Art-Net\0\x00\x21") + datagram(b""),
}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "dialog")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
