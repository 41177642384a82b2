# shellcheck shell=bash
# What the tests' shell checks share, sourced first by each of them after
# scripts/common.sh, which it sources: a failed check's line, the check's
# work folder and its removal, and mounts of the check's own.
#
#   source "$(dirname "$0")/support/check_common.sh"

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

# Says what failed and ends the check with status 1; trouble (status 2)
# is for a check that could not be run.
fail() {
    echo "FAIL: $*"
    exit 1
}

# The check's work folder, removed when it ends, whatever its status,
# which stays the check's own: 1 where a check failed, 2 where one could not
# be run (this trap replaces common.sh's, which would make every failure
# 2). Folders that a check closed are opened first: rm could not empty them
# otherwise, but as root.
work=$(mktemp -d) || trouble "could not make a work folder"
trap 'status=$?; chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"; exit $status' EXIT

# True where a user who is neither the owner nor of the group may enter the
# folder: every folder on its path lets others search it.
others_may_enter() {
    local folder mode
    folder=$(realpath -- "$1") || return
    while :; do
        mode=$(stat -c %a -- "$folder") || return
        (((8#$mode & 1) == 1)) || return 1
        [[ $folder != / ]] || return 0
        folder=$(dirname -- "$folder")
    done
}

# For a check that runs commands as another user, called before anything is
# put in the work folder: moves it where that user may enter it, out of a
# TMPDIR that only its owner may enter (as libpam-tmpdir makes root's) into
# the system's temporary folder.
work_for_other_users() {
    local shared
    others_may_enter "$(dirname -- "$work")" && return 0
    others_may_enter /tmp || trouble "neither TMPDIR nor /tmp lets another user in"
    shared=$(mktemp -d -p /tmp) || trouble "could not make a work folder in /tmp"
    rmdir -- "$work"
    work=$shared
}

# The time of the newest of the clone's files, as source_files lists them,
# in seconds since the epoch: the archive's entries' time in a tree without
# a repository.
newest_source_time() {
    source_files | (cd "$ROOT" && xargs -0 stat -c %Y --) | sort -n | tail -n 1
}

# The sources' time where SOURCE_DATE_EPOCH does not give it, as the build
# takes it: the last commit's, or in a tree without a repository the
# newest source file's.
source_time() {
    if [[ -e $ROOT/.git ]]; then
        git -c "safe.directory=$ROOT" -C "$ROOT" log -1 --format=%ct
    else
        newest_source_time
    fi
}

# True where this user may mount in a mount namespace of its own: root,
# where the kernel lets unshare make one.
may_mount() {
    (($(id -u) == 0)) && unshare --mount true 2>/dev/null
}

# Runs the command with TARGET covered, in a mount namespace of its own:
# by an empty tmpfs where SOURCE is "tmpfs", else by SOURCE bound over it.
# Where this user may not mount, runs the command as it is.
#   with_covered SOURCE TARGET COMMAND...
with_covered() {
    local source=$1 target=$2
    shift 2
    if ! may_mount; then
        "$@"
        return
    fi
    unshare --mount --propagation private bash -c \
        'if [[ $1 == tmpfs ]]; then mount -t tmpfs none "$2"; else mount --bind "$1" "$2"; fi &&
            shift 2 && exec "$@"' - "$source" "$target" "$@"
}
