// The object the benchmark programs' precompiled headers are built for.
