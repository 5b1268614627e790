// The host directory cache: reads host directories once, gives every host
// name a unique 8.3 short name, expands DOS paths into host paths and hands
// out shared snapshots of a directory to running DOS searches.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "dos_drives.h"

namespace {

// Keeps a tree of directory entries that fills on demand: ReadDirectory lists a host directory
// when a path first walks into it, and CreateEntry files each name under its short name.
// LocateDirectory walks the tree for the other methods and remembers its last hit, so code that
// removes entries must also call ClearMemo. Children stay sorted by short name, which the binary
// searches depend on. FindFirst freezes a directory into a shared snapshot held by a numbered
// slot, which FindNext and SearchDir then read, so later changes to the tree do not disturb a
// running search.
bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

// Characters a DOS path component may hold (wildcards and separators aside).
bool IsShortNameChar(unsigned char c) {
    // Lower-case letters fail here, so CreateShortName converts to upper case before it asks.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also matches the terminating zero of its string, so a zero character has to be ruled
    // out first.
    return c != 0 && std::strchr("!#$%&'()+-.@^_`{}~", c) != nullptr;
}

}  // namespace

DOS_DirCache::DOS_DirCache() : root(std::make_unique<DOS_DirCacheEntry>()), searches(SEARCH_SLOTS) {}

DOS_DirCache::~DOS_DirCache() = default;

// lastEntry is a raw pointer into the tree. It must be dropped whenever the entry it names could
// be destroyed.
void DOS_DirCache::ClearMemo() {
    lastEntry = nullptr;
    lastPath.clear();
    lastHostPath.clear();
}

// The new root must be in place before ReadDirectory runs, because that method recognises the
// drive root by comparing with it. A base that cannot be opened leaves the root unread, and
// LocateDirectory tries again on the next walk.
void DOS_DirCache::SetBaseDir(const char* host_dir) {
    hostRoot = host_dir;
    if (hostRoot.empty() || hostRoot.back() != '/') hostRoot += '/';
    root = std::make_unique<DOS_DirCacheEntry>();
    ClearMemo();
    ReadDirectory(root.get(), hostRoot);
}

// Rebuilds the tree from the same base directory. The label is left alone, and a search that
// already holds a snapshot keeps it.
void DOS_DirCache::Flush() {
    nextSearchSlot = 0;
    SetBaseDir(hostRoot.c_str());
}

// Converts a volume name to upper case and splits it like a file name, with up to eight
// characters, a dot and up to three more. The result tells whether a dot was written.
bool DOS_DirCache::SetLabel(const char* text) {
    label.clear();
    bool dot = false;
    uint32_t name_chars = 0, ext_chars = 0;
    for (const char* p = text; *p; p++) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (!dot) {
            if (c == '.') {
                label += '.';
                dot = true;
                continue;
            }
            // A ninth character without a dot starts the extension itself: "ABCDEFGHIJKL" becomes
            // "ABCDEFGH.IJK" and the L is dropped.
            if (name_chars == 8) {
                label += '.';
                dot = true;
                label += c;
                ext_chars = 1;
            } else {
                label += c;
                name_chars++;
            }
        } else {
            if (ext_chars == 3) break;
            label += c;
            ext_chars++;
        }
        if (dot && ext_chars == 3) break;
    }
    // Exactly eight characters without a dot: the dot is still written.
    if (!dot && name_chars == 8) {
        label += '.';
        dot = true;
    }
    return dot;
}

// Binary search by short name; returns the index in children or -1. The comparison is exact, so
// the name must already be in upper case. A null directory is accepted and finds nothing, which
// spares callers a check after a failed LocateDirectory.
int DOS_DirCache::LookupShortName(const DOS_DirCacheEntry* dir, const std::string& name_in) {
    if (!dir || IsDotName(name_in)) return -1;
    std::string name = name_in;
    // One trailing dot is ignored, so "README." finds "README".
    if (!name.empty() && name.back() == '.') name.pop_back();
    auto it = std::lower_bound(dir->children.begin(), dir->children.end(), name,
                               [](const std::unique_ptr<DOS_DirCacheEntry>& e, const std::string& n) {
                                   return e->shortName < n;
                               });
    if (it == dir->children.end() || (*it)->shortName != name) return -1;
    return static_cast<int>(it - dir->children.begin());
}

void DOS_DirCache::InsertSorted(DOS_DirCacheEntry* dir, std::unique_ptr<DOS_DirCacheEntry> entry) {
    auto it = std::upper_bound(dir->children.begin(), dir->children.end(), entry->shortName,
                               [](const std::string& n, const std::unique_ptr<DOS_DirCacheEntry>& e) {
                                   return n < e->shortName;
                               });
    dir->children.insert(it, std::move(entry));
    // The cached snapshot no longer matches the children. Searches that share it keep their own
    // reference, and the next FindFirst builds a new one.
    dir->snapshot.reset();
}

// Turns the host name into upper case and keeps it when it already fits 8.3 and is free in this
// directory. Otherwise the name gets a "~" and a number. The entry must not be in dir yet, or the
// lookup could meet it.
void DOS_DirCache::CreateShortName(DOS_DirCacheEntry* dir, DOS_DirCacheEntry* entry) {
    if (IsDotName(entry->hostName)) {
        entry->shortName = entry->hostName;
        return;
    }
    bool numbered = false;
    std::string work;
    for (unsigned char c : entry->hostName) {
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
        // Spaces are dropped and other unusable characters become "_". Both lose information, so
        // the result needs a number even if it is short enough.
        if (c == ' ') {
            numbered = true;
            continue;
        }
        if (!IsShortNameChar(c)) {
            c = '_';
            numbered = true;
        }
        work += static_cast<char>(c);
    }
    size_t dot = work.find('.');
    // An extension over three characters or a second dot breaks 8.3. Leading dots then go, so that
    // ".bashrc" yields the stem "BASHRC" and finally "BASHRC~1". A name made only of dots leaves
    // an empty stem and becomes "~1".
    if (dot != std::string::npos && (work.size() - dot - 1 > 3 || work.find('.', dot + 1) != std::string::npos)) {
        numbered = true;
        size_t lead = work.find_first_not_of('.');
        work.erase(0, lead == std::string::npos ? work.size() : lead);
    }
    dot = work.find('.');
    bool has_dot = dot != std::string::npos;
    size_t len = has_dot ? dot : work.size();
    if (len > 8) numbered = true;
    if (!numbered) {
        std::string candidate = work;
        if (!candidate.empty() && candidate.back() == '.') candidate.pop_back();
        // A name made only of dots would read as "." or "..".
        bool only_dots = candidate.find_first_not_of('.') == std::string::npos;
        if (!only_dots && LookupShortName(dir, candidate) < 0) {
            entry->shortName = candidate;
            return;
        }
        numbered = true;
    }
    std::string ext;
    // The extension comes from the last dot while the stem ends at the first, so "a.b.c" becomes
    // "A~1.C".
    if (has_dot) ext = work.substr(work.rfind('.')).substr(0, 4);
    if (ext == ".") ext.clear();
    // Names that share six stem characters and an extension continue one count, which avoids
    // trying every number from 1 again in a directory full of similar names.
    std::string stem_key = work.substr(0, std::min<size_t>(len, 6)) + '|' + ext;
    uint32_t n = dir->numberHint[stem_key];
    // Every short name of a directory is unique: try numbers until one is free.
    for (;;) {
        n++;
        std::string digits = std::to_string(n);
        size_t keep = len;
        // The stem shrinks as the number grows, so that stem, "~" and digits fit in eight
        // characters. "Long File Name.text" has the stem LONGFILENAME: number 1 keeps six
        // characters and gives "LONGFI~1.TEX", number 10 keeps five and gives "LONGF~10.TEX".
        if (keep + digits.size() + 1 > 8) keep = digits.size() < 7 ? 7 - digits.size() : 0;
        std::string candidate = work.substr(0, keep) + "~" + digits + ext;
        if (candidate.size() > 12) candidate.resize(12);
        // The hint alone does not prove a number free: stems that differ in their sixth character
        // have separate hints but meet once only five characters are kept.
        if (LookupShortName(dir, candidate) < 0 || n >= 9999999) {
            entry->shortName = candidate;
            entry->nameNumber = n;
            dir->numberHint[stem_key] = n;
            return;
        }
    }
}

void DOS_DirCache::CreateEntry(DOS_DirCacheEntry* dir, const std::string& dir_host_path, const std::string& host_name) {
    auto entry = std::make_unique<DOS_DirCacheEntry>();
    entry->hostName = host_name;
    struct stat st;
    std::string full = dir_host_path + host_name;
    // stat follows symbolic links, so a link to a directory counts as one. A name that cannot be
    // examined is filed as a plain entry.
    entry->isDirectory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // The short name must exist before the insertion, since it is the sort key.
    CreateShortName(dir, entry.get());
    InsertSorted(dir, std::move(entry));
}

// Lists a directory once; later calls return at the first test, which keeps names from being
// entered twice. CacheOut clears the read flag to force a new listing.
bool DOS_DirCache::ReadDirectory(DOS_DirCacheEntry* dir, const std::string& host_path) {
    if (dir->read) return true;
    std::string path = host_path;
    if (path.empty() || path.back() != '/') path += '/';
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    // Set only after opendir succeeded, so a directory that could not be opened is tried again
    // later.
    dir->read = true;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // The root of a drive has no "." and ".." entries.
        if (dir == root.get() && IsDotName(name)) continue;
        CreateEntry(dir, path, name);
    }
    closedir(d);
    return true;
}

// Walks a path below hostRoot and translates its short names into host names on the way. Returns
// the directory entry, or null if some component is unknown, unreadable or not a directory. The
// expanded path is filled in either way, with the components after the break copied as given.
DOS_DirCacheEntry* DOS_DirCache::LocateDirectory(const std::string& path, std::string* expanded) {
    if (lastEntry && path == lastPath) {
        if (expanded) *expanded = lastHostPath;
        return lastEntry;
    }
    std::string out = hostRoot;
    // A path outside the base is handed back unchanged.
    if (path.compare(0, hostRoot.size(), hostRoot) != 0) {
        if (expanded) *expanded = path;
        return nullptr;
    }
    DOS_DirCacheEntry* dir = root.get();
    if (!ReadDirectory(dir, out)) dir = nullptr;
    size_t pos = hostRoot.size();
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        std::string comp = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? path.size() : slash + 1;
        if (comp.empty()) continue;
        int index = dir ? LookupShortName(dir, comp) : -1;
        if (index >= 0) {
            DOS_DirCacheEntry* child = dir->children[index].get();
            out += child->hostName;
            if (child->isDirectory) {
                // The child is listed now so that the next component can be looked up in it. At
                // this point out has no slash after the child's name, hence the one added here.
                if (!ReadDirectory(child, out + '/')) dir = nullptr;
                else dir = child;
            } else {
                dir = nullptr;
            }
        } else {
            out += comp;
            dir = nullptr;
        }
        if (slash != std::string::npos) out += '/';
    }
    if (expanded) *expanded = out;
    // Failed walks are not remembered, so a directory created later is found.
    if (dir) {
        lastEntry = dir;
        lastPath = path;
        lastHostPath = out;
    }
    return dir;
}

// Translates the directory part through LocateDirectory and the last component separately. With
// base "/c/", "/c/LONGFI~1.TEX" can become "/c/Long File Name.text". An unknown last component is
// kept, which gives a file about to be created its DOS spelling on the host.
std::string DOS_DirCache::GetExpandedName(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    std::string expanded;
    DOS_DirCacheEntry* dir = LocateDirectory(path.substr(0, slash + 1), &expanded);
    std::string last = path.substr(slash + 1);
    int index = dir ? LookupShortName(dir, last) : -1;
    if (index >= 0) last = dir->children[index]->hostName;
    if (expanded.empty() || expanded.back() != '/') expanded += '/';
    return expanded + last;
}

void DOS_DirCache::ExpandName(std::string& path) { path = GetExpandedName(path); }

// Records a name that now exists on the host. Call it after the host operation, because
// CreateEntry examines the host to tell directories from files.
void DOS_DirCache::AddEntry(const std::string& path, bool check_existing) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    std::string expanded;
    DOS_DirCacheEntry* dir = LocateDirectory(path.substr(0, slash + 1), &expanded);
    if (!dir) return;
    std::string name = path.substr(slash + 1);
    if (name.empty()) return;
    // LocateDirectory may have just listed the directory with the new name in it, and an
    // overwritten file is already known. Adding it again would give one host name two entries.
    if (check_existing && LookupShortName(dir, name) >= 0) return;
    if (expanded.empty() || expanded.back() != '/') expanded += '/';
    CreateEntry(dir, expanded, name);
    ClearMemo();
}

// Forgets what is known about a directory so that the next walk lists it again. With parent_only
// the last component is cut off and its directory is emptied instead. Numbering also restarts, so
// short names with "~" may come out differently.
void DOS_DirCache::CacheOut(const std::string& path_in, bool parent_only) {
    std::string path = path_in;
    if (parent_only) {
        size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash != 0) path.resize(slash + 1);
    }
    DOS_DirCacheEntry* dir = LocateDirectory(path, nullptr);
    // The remembered entry may lie below the directory being emptied, so it goes before the
    // children do.
    ClearMemo();
    if (!dir) return;
    dir->children.clear();
    dir->numberHint.clear();
    dir->snapshot.reset();
    dir->read = false;
}

void DOS_DirCache::DeleteEntry(const std::string& path, bool) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    DOS_DirCacheEntry* dir = LocateDirectory(path.substr(0, slash + 1), nullptr);
    // The memo may point into the entry that goes.
    ClearMemo();
    int index = dir ? LookupShortName(dir, path.substr(slash + 1)) : -1;
    if (index < 0) return;
    // This also destroys everything cached below the entry. The number hints stay, so the
    // remaining short names and their numbering are undisturbed.
    dir->children.erase(dir->children.begin() + index);
    dir->snapshot.reset();
}

// Starts a search over a directory and returns its slot number, which the caller passes to
// FindNext and SearchDir.
bool DOS_DirCache::FindFirst(const std::string& path, uint16_t* slot) {
    uint32_t id = nextSearchSlot++;
    std::string expanded;
    DOS_DirCacheEntry* dir = LocateDirectory(path, &expanded);
    if (!dir) return false;
    if (id >= SEARCH_SLOTS) {
        // The slots are used up: every earlier search ends.
        for (Search& s : searches) s = Search();
        nextSearchSlot = 1;
        id = 0;
    }
    // Built on the first search after a change and shared by later ones. The partition puts
    // directories first, and being stable it leaves both groups in short-name order.
    if (!dir->snapshot) {
        std::vector<DOS_SearchItem> items;
        items.reserve(dir->children.size());
        for (const auto& child : dir->children) items.push_back({child->shortName, child->hostName, child->isDirectory});
        std::stable_partition(items.begin(), items.end(), [](const DOS_SearchItem& i) { return i.isDirectory; });
        dir->snapshot = std::make_shared<const std::vector<DOS_SearchItem>>(std::move(items));
    }
    if (expanded.empty() || expanded.back() != '/') expanded += '/';
    Search& s = searches[id];
    s.items = dir->snapshot;
    s.dir = expanded;
    s.nextIndex = 0;
    s.active = true;
    *slot = static_cast<uint16_t>(id);
    return true;
}

// Hands out the next item of a slot's snapshot. At the end the slot is cleared, so further calls
// also return false and SearchDir answers with an empty string.
bool DOS_DirCache::FindNext(uint16_t slot, const DOS_SearchItem** item) {
    if (slot >= SEARCH_SLOTS) return false;
    Search& s = searches[slot];
    if (!s.active) return false;
    if (s.nextIndex >= s.items->size()) {
        s = Search();
        return false;
    }
    *item = &(*s.items)[s.nextIndex++];
    return true;
}

const std::string& DOS_DirCache::SearchDir(uint16_t slot) const {
    static const std::string none;
    if (slot >= SEARCH_SLOTS || !searches[slot].active) return none;
    return searches[slot].dir;
}
