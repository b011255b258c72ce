/* Holds a file open the way a running program holds its own files: other
 * programs may read it, but not write, rename or delete it. Prints "held"
 * once it does, and lets go when its standard input ends.
 *
 *   holdfile.exe <file>
 *
 * The windows stage builds it with MinGW-w64 and runs it under Wine, to hold
 * one of the helper's files while its installer runs. */
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        fputs("usage: holdfile.exe <file>\n", stderr);
        return 2;
    }
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot open the file: error %lu\n", GetLastError());
        return 1;
    }
    puts("held");
    fflush(stdout);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(input, buffer, sizeof buffer, &read, NULL) && read != 0) { }
    CloseHandle(file);
    return 0;
}
