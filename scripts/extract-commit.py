#!/usr/bin/env python3
"""Writes the files of a commit, as its blobs hold them, into an empty folder, checks that they
hash to the commit's tree, and prints the commit's time (seconds since 1970, as %ct).

  extract-commit.py COMMIT FOLDER

Git is run as `cat-file` and `ls-tree` only, which apply no attribute, filter or line-end
conversion, in the repository and environment the caller gives (scripts/release.sh: one of its
own with no configuration, borrowing the checkout's objects). The commit object is hashed
against its name, and the files written are hashed as Git hashes blobs and trees, so that a
stored object that is not what its name says, or anything that changed a file on its way, ends
it. Files and symbolic links are taken (a link as Git stores it: its target as text); the links
are made after every file, so that none is written through a link. Exit status 0 when done, 2
with one line on stderr for any problem. Standard library only."""
import hashlib
import os
import stat
import subprocess
import sys
import threading

ME = "extract-commit.py"
LINK = b"120000"  # a symbolic link's mode


class Problem(Exception):
    pass


def git(*args):
    done = subprocess.run(["git", *args], capture_output=True)
    if done.returncode != 0:
        said = done.stderr.decode("utf-8", "replace").strip().splitlines()
        raise Problem(f"git {args[0]}: {said[-1] if said else f'status {done.returncode}'}")
    return done.stdout


def object_id(algorithm, kind, data):
    return hashlib.new(algorithm, b"%s %d\0" % (kind, len(data)) + data).hexdigest()


def commit_tree_and_time(algorithm, commit):
    raw = git("cat-file", "commit", commit)
    if object_id(algorithm, b"commit", raw) != commit:
        raise Problem(f"commit {commit}: its stored object does not hash to its name")
    headers = raw.split(b"\n\n", 1)[0].split(b"\n")
    tree = headers[0].removeprefix(b"tree ").decode("ascii")
    committer = [line for line in headers if line.startswith(b"committer ")]
    if not headers[0].startswith(b"tree ") or len(committer) != 1:
        raise Problem(f"commit {commit}: has no tree or committer line")
    return tree, int(committer[0].rsplit(b" ", 2)[1])


def tree_entries(tree):
    """(mode, id, path) of every file of the tree, depth first as ls-tree lists them."""
    entries = []
    for entry in git("ls-tree", "-r", "-z", "--full-tree", tree).split(b"\0")[:-1]:
        meta, path = entry.split(b"\t", 1)
        mode, kind, oid = meta.split(b" ")
        if mode not in (b"100644", b"100755", LINK):
            raise Problem(f"{path.decode('utf-8', 'replace')}: a {kind.decode()} of mode {mode.decode()}, not a file or link")
        if any(part in (b"", b".", b"..") for part in path.split(b"/")):
            raise Problem(f"{path.decode('utf-8', 'replace')}: not a path inside the tree")
        entries.append((mode, oid, path))
    return entries


def write_files(entries, folder):
    """Each blob's bytes into folder, through one `git cat-file --batch`: files first, then links."""
    entries = sorted(entries, key=lambda entry: entry[0] == LINK)
    with subprocess.Popen(["git", "cat-file", "--batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE) as cat:
        def ask():
            try:
                cat.stdin.write(b"".join(oid + b"\n" for _, oid, _ in entries))
                cat.stdin.close()
            except BrokenPipeError:  # git stopped reading: what it answered last says why
                pass
        threading.Thread(target=ask, daemon=True).start()
        for mode, oid, path in entries:
            header = cat.stdout.readline().split()
            if len(header) != 3 or header[:2] != [oid, b"blob"]:
                raise Problem(f"git cat-file: no blob {oid.decode()} for {path.decode('utf-8', 'replace')}")
            size = int(header[2])
            data = cat.stdout.read(size)
            if len(data) != size or cat.stdout.read(1) != b"\n":
                raise Problem(f"git cat-file: blob {oid.decode()} cut short")
            target = os.path.join(folder, os.fsdecode(path))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if mode == LINK:
                os.symlink(data, os.fsencode(target))
                continue
            with open(target, "xb") as f:
                f.write(data)
            os.chmod(target, 0o755 if mode == b"100755" else 0o644)
    if cat.returncode != 0:
        raise Problem(f"git cat-file: status {cat.returncode}")


def tree_id(algorithm, folder):
    """The id Git gives the tree of folder's files: entries ordered by name, a folder's name
    compared as if it ended in "/"."""
    entries = []
    for item in os.scandir(os.fsencode(folder)):
        mode = item.stat(follow_symlinks=False).st_mode
        if stat.S_ISDIR(mode):
            entries.append((item.name + b"/", b"40000", tree_id(algorithm, item.path)))
        elif stat.S_ISLNK(mode):
            entries.append((item.name, LINK, object_id(algorithm, b"blob", os.readlink(item.path))))
        elif stat.S_ISREG(mode):
            with open(item.path, "rb") as f:
                blob = object_id(algorithm, b"blob", f.read())
            entries.append((item.name, b"100755" if mode & stat.S_IXUSR else b"100644", blob))
        else:
            raise Problem(f"{os.fsdecode(item.path)}: neither file, link nor folder")
    body = b"".join(b"%s %s\0" % (mode, name.rstrip(b"/")) + bytes.fromhex(oid) for name, mode, oid in sorted(entries))
    return object_id(algorithm, b"tree", body)


def main(argv):
    if len(argv) != 2:
        raise Problem("usage: extract-commit.py COMMIT FOLDER")
    commit, folder = argv
    algorithm = git("rev-parse", "--show-object-format").decode().strip()
    tree, time = commit_tree_and_time(algorithm, commit)
    write_files(tree_entries(tree), folder)
    if tree_id(algorithm, folder) != tree:
        raise Problem(f"the files taken from commit {commit} do not hash to its tree {tree}")
    print(time)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (Problem, OSError, ValueError) as problem:
        print(f"{ME}: {problem}", file=sys.stderr)
        sys.exit(2)
