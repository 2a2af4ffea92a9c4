#!/bin/sh
# Runs an installed Telora program where the source and build trees cannot be seen: in the
# mount namespace this script is started in (unshare --mount --propagation private), each
# folder named before "--" is covered by an empty file system. Nothing leaves the namespace.
#
#   run-installed.sh HIDDEN... -- PROGRAM [ARGS...]
#       the program as it is (installed into a prefix)
#   run-installed.sh --root DIR DEB LOG HIDDEN... -- PROGRAM [ARGS...]
#       first a throwaway root in DIR: an overlay of this system whose changes go to DIR, the
#       Debian package DEB installed into it with dpkg -i (its output in LOG, exit code in
#       LOG.status), /dev, /proc, /tmp (the X server's socket) and the folder of DIR (the
#       test's files) shared;
#       then the program inside that root
set -eu

root=""
if [ "$1" = --root ]; then
    dir=$2 deb=$3 log=$4
    shift 4
    root=$dir/root
    mkdir -p "$dir/upper" "$dir/work" "$root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$dir/upper,workdir=$dir/work" "$root"
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    mount --bind /tmp "$root/tmp"
    # The folder of DIR holds the test's files (profile, WAV sink) wherever TMPDIR puts it.
    scratch=$(dirname "$dir")
    mkdir -p "$root$scratch"
    mount --bind "$scratch" "$root$scratch"
    cp "$deb" "$root/var/cache/telora.deb"
fi

while [ "$1" != -- ]; do
    if [ -d "$root$1" ]; then
        mount -t tmpfs -o size=1m hidden "$root$1"
    fi
    shift
done
shift
# Not even the working directory may lead into a hidden tree.
cd /

if [ -n "$root" ]; then
    status=0
    chroot "$root" dpkg -i /var/cache/telora.deb >"$log" 2>&1 || status=$?
    echo "$status" >"$log.status"
    [ "$status" -eq 0 ] || exit "$status"
    exec chroot "$root" "$@"
fi
exec "$@"
