// The object the area libraries' precompiled headers are built for.
