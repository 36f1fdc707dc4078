"""The network's faults (relay_cases.py) between the utility and atftpd as
the switch's TFTP server (unpacked from its package by scripts/setup)."""

import unittest

import firmware_lab as fw
import relay_cases


@unittest.skipUnless(fw.have_atftpd(), "atftpd is not unpacked (scripts/setup)")
class AtftpdBehindTheRelay(relay_cases.RelayCases, unittest.TestCase):
    server = "atftpd"


if __name__ == "__main__":
    unittest.main()
