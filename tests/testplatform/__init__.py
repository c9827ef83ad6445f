"""A loopback stand-in for the Kalvos platform: a real HTTP server that records what it is sent."""
from .server import Recorded, Reply, TestPlatform

__all__ = ["Recorded", "Reply", "TestPlatform"]
