# SPDX-License-Identifier: GPL-2.0-or-later
"""FTP downloads from real servers, and what becomes of a run when a server is silent.

Unusual replies have their unit tests (ftp_test.cpp).
"""

import socket
import sys

import pytest

import servers
from package import Part, make_package

CONTENT = bytes(range(251)) * 12_000  # 3 MB
SILENT = "ftp.c:ftpcmd:127: fgets error: Resource temporarily unavailable"


def vsftpd(folder, port):
    return servers.vsftpd(folder, port, "no_anon_password=YES\n")


def pyftpdlib(folder, port):
    return [sys.executable, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", str(port), "-d", folder,
            "-u", "me", "-P", "secret"]


@pytest.mark.parametrize("user, command", [
    ("", vsftpd),  # USER is answered 230
    ("me:secret@", pyftpdlib),  # RETR is answered 125
])
def test_a_real_server_serves_an_upgrade(user, command, make_device, start_server, tmp_path):
    folder = tmp_path / "served"
    (folder / "pub").mkdir(parents=True)
    package = make_package([Part(3, CONTENT)])
    (folder / "pub/fw.pkg").write_bytes(package)
    port = start_server(lambda port: command(folder, port), socket.SOCK_STREAM)
    device = make_device(partitions={3: 4_000_000})
    script = device.folder / "etc/rc.d/init.d/network.stop"
    script.write_text(f"#!/bin/sh\nls -l /proc/$PPID/fd >{device.folder}/descriptors\n")
    run = device.run(f"ftp://{user}127.0.0.1/pub/fw.pkg", ports=[(21, port)])
    size = len(package)
    said = [line for line in run.stderr.decode().splitlines() if line.startswith(("ftp", "iobuf"))]
    assert said == [f"ftp->total = {size}", f"iobuf->total = {size}"]
    assert run.status == 0
    # Neither of the dialogue nor of the 102 datagrams.
    descriptors = (device.folder / "descriptors").read_text()
    assert "socket:" not in descriptors
    assert "3 -> /dev/null" not in descriptors
    assert device.flash(3).startswith(CONTENT)
    downloading = run.datagrams[:run.datagrams.index("UPGRD_STAGE=WRITING")]
    assert downloading == ["UPGRD_STAGE=DOWNLOADING", *[
        f"UPGRD_PERCENTAGE={percent}" for percent in range(101)]]


def transfer(listener, size, last_reply, content, after):
    """A dialogue up to `last_reply` and `content`; then after(connection, data)."""
    with listener.accept()[0] as connection, socket.create_server(("127.0.0.1", 0)) as data:
        connection.settimeout(30)
        high, low = divmod(data.getsockname()[1], 256)
        for reply in ("220 ", "230 ", "200 ", f"213 {size}", f"227 ,{high},{low}"):
            connection.sendall(f"{reply}\r\n".encode())
            connection.recv(100)
        connection.sendall(last_reply)
        with data.accept()[0] as sender:
            sender.sendall(content)
            after(connection, sender)


@pytest.mark.parametrize("goodbye", [b"221 bye\r\n", b""])
def test_the_end_of_the_dialogue_is_waited_for_five_seconds_a_reply(goodbye, make_device, tcp_peer):
    package = make_package([Part(3, CONTENT[:5000])])

    def leave(connection, data):
        data.close()
        assert connection.recv(100) == b"QUIT\r\n"
        connection.sendall(goodbye)
        assert connection.recv(1) == b""

    # 150 and 226 in one write, of which the device sees the first.
    port = tcp_peer(lambda listener: transfer(listener, len(package), b"150 here\r\n226 done\r\n",
                                              package, leave))
    run = make_device().run(f"ftp://me@127.0.0.1:{port}/f", grace=300)
    silences = 1 if goodbye else 2
    assert run.stderr.count(SILENT.encode()) == silences
    assert run.status == 0
    assert run.of("script")[0]["virtual_us"] == silences * 5_000_000


def test_silence_is_waited_for_once(make_device, tcp_peer):
    def ended(connection, _=None):
        assert connection.recv(1) == b""

    def greet_nobody(listener):
        with listener.accept()[0] as connection:
            ended(connection)

    def stall(listener):
        transfer(listener, 50000, b"150 \r\n", bytes(5000), ended)

    for script, messages, shown in ((greet_nobody, SILENT, "ftp://me:secret"),
                                    (stall, "ftp->total = 50000\n", "ftp://me")):
        url = f"ftp://me:secret@127.0.0.1:{tcp_peer(script)}/f"
        run = make_device().run(url, grace=100)
        assert run.report["virtual_us"] == 300_000_000
        assert run.status == 1
        said = run.stderr.decode()
        assert said.startswith(f"download start ...\nurl = {url}\n" + messages)
        assert said.endswith(f"UPGRD_ERROR=DOWNLOAD FAILED\ncannot download url: {shown}\n")
