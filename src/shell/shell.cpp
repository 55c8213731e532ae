// Placeholder translation unit; the shell's facilities are added file by file.
