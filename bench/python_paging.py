"""A minimal client of the daemon wire protocol: pages a whole file list with the standard json
module over one fresh Unix socket connection per page, and prints its own paging time in seconds
and the number of files. Usage: python_paging.py SOCKET_PATH PAGE_SIZE"""
import json
import socket
import struct
import sys
import time


def call(path, request_id, arguments):
    body = json.dumps({"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
                       "params": {"name": "list_files", "arguments": arguments}}).encode()
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
        conn.connect(path)
        conn.sendall(struct.pack(">I", len(body)) + body)
        reader = conn.makefile("rb")
        (length,) = struct.unpack(">I", reader.read(4))
        reply = json.loads(reader.read(length).decode("utf-8"))
    return json.loads(reply["result"]["content"][0]["text"])


def main():
    path, page = sys.argv[1], int(sys.argv[2])
    start = time.perf_counter()
    files, offset, request_id = [], 0, 0
    while True:
        request_id += 1
        answer = call(path, request_id, {"limit": page, "offset": offset})
        files.extend(answer.get("files", []))
        if not answer.get("has_more"):
            break
        offset += page
    print(time.perf_counter() - start, len(files))


main()
