"""The network's faults (relay_cases.py) between the utility and Debian's
tftpd-hpa as the switch's TFTP server."""

import shutil
import unittest

import relay_cases


@unittest.skipUnless(shutil.which("in.tftpd"), "tftpd-hpa is not installed")
class TftpdHpaBehindTheRelay(relay_cases.RelayCases, unittest.TestCase):
    server = "tftpd-hpa"


if __name__ == "__main__":
    unittest.main()
