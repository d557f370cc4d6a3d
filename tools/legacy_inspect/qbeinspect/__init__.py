"""Read-only reader and checker of the older controller's drive database."""
