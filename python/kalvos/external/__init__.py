"""Integrations with outside analysis programs, run on the platform's workers."""
