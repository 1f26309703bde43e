"""Reads the resources of a Windows executable (PE32+): its version resource's fixed and
string values, and the images of its icon group. Only the standard library is used.

    version_info(path) -> (fixed_file_version, fixed_product_version, {name: value})
    icon_images(path)  -> [(width, height, image bytes), ...] of the first icon group
"""

import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16


class PeError(Exception):
    pass


def _resources(data):
    """{type id: {name id: {language: bytes}}} of the file's resource section."""
    if data[:2] != b"MZ":
        raise PeError("not an executable (no MZ header)")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if not rsrc_rva:
        return {}
    table = []
    for i in range(sections):
        at = optional + optional_size + 40 * i
        vsize, vaddr, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
        table.append((vaddr, max(vsize, raw_size), raw_at))

    def offset(rva):
        for vaddr, size, raw_at in table:
            if vaddr <= rva < vaddr + size:
                return raw_at + rva - vaddr
        raise PeError("address 0x%x is in no section" % rva)

    base = offset(rsrc_rva)

    def directory(at, depth):
        named, ids = struct.unpack_from("<HH", data, base + at + 12)
        out = {}
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + at + 16 + 8 * i)
            if target & 0x80000000:
                if depth >= 2:
                    raise PeError("resource directory too deep")
                out[name] = directory(target & 0x7FFFFFFF, depth + 1)
            else:
                rva, size = struct.unpack_from("<II", data, base + target)
                start = offset(rva)
                out[name] = data[start:start + size]
        return out

    return directory(0, 0)


def _block(data, at):
    """One node of a version resource: (key, value bytes, children), and where it ends."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    p = at + 6
    key_end = p
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[p:p + size]
    p = (p + size + 3) & ~3
    children = []
    while p < end:
        child, child_end = _block(data, p)
        children.append(child)
        p = (child_end + 3) & ~3
    return (key, value, children), end


def _read(path):
    with open(path, "rb") as f:
        return _resources(f.read())


def _first(entries):
    """The data of a name's first language."""
    return next(iter(entries.values()))


def version_info(path):
    found = _read(path).get(RT_VERSION)
    if not found:
        raise PeError("%s has no version resource" % path)
    (key, fixed, children), _ = _block(_first(next(iter(found.values()))), 0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed, 0)[0] != 0xFEEF04BD:
        raise PeError("%s: the version resource is not VS_VERSION_INFO" % path)
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)

    def numbers(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    strings = {}
    for child_key, _, tables in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, entries in tables:
            for name, value, _ in entries:
                strings[name] = value.decode("utf-16-le").split("\0", 1)[0]
    return numbers(file_ms, file_ls), numbers(product_ms, product_ls), strings


def icon_images(path):
    resources = _read(path)
    groups = resources.get(RT_GROUP_ICON)
    if not groups:
        raise PeError("%s has no icon" % path)
    group = _first(groups[min(groups)])
    _, _, count = struct.unpack_from("<HHH", group, 0)
    images = []
    for i in range(count):
        width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images.append((width or 256, height or 256, _first(resources[RT_ICON][icon_id])))
    return images
