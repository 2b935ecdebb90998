#!/usr/bin/env bash
# Fails when a source file outside platform/ includes a POSIX or Linux system header: only the
# platform layer calls the system directly. Tests and benchmarks are exempt: they build their
# fixtures (links, FIFOs, mounts, child processes, dropped privileges) with the system's own calls.
# <elf.h> only describes a file format (the module reader parses ELF images) and is allowed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
headers='(unistd|fcntl|dirent|poll|pwd|grp|spawn|dlfcn|termios|pthread|sched|signal|execinfo|ucontext|utime|glob|fnmatch|wordexp|syslog|mntent|ftw|libgen|semaphore|mqueue|netdb|ifaddrs|link|malloc|errno|aio|utmp|paths)\.h|(sys|linux|asm|bits|netinet|arpa|net)/[^>]*'
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*<($headers)>"
list_sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inc'
    else
        find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
            -o -name '*.h' -o -name '*.hpp' -o -name '*.inc' \) -print | sed 's|^\./||'
    fi
}
found=$(list_sources |
    grep -v -E '^(platform|tests|bench|build)/' |
    xargs -r grep -n -E "$pattern" || true)
if [[ -n "$found" ]]; then
    echo "System headers outside platform/ (call them through platform/ instead):" >&2
    echo "$found" >&2
    exit 1
fi
echo "system headers: only platform/ includes them"
