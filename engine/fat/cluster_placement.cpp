/*
 * Tracks which clusters are taken while a save is laid out, hands each entry its chain, and
 * afterwards writes the result back into the tree. A plan works in order: setUnavailable, then
 * keepPlacedEntries if old positions are to survive, then chainFor for each entry, which uses up
 * the claim and calls allocate for the rest. The used table, the free count and the lowest-free
 * mark must change together, since allocate relies on all three. rememberPlacement stores the
 * chains that the next plan will claim, and defragment clears them.
 */
#include "engine/fat/cluster_placement.h"

#include <algorithm>

#include "engine/fat/disk_image.h"
#include "engine/host/host_files.h"

namespace kestrine {

// The table is indexed directly by cluster number, hence the two extra slots: 100 data clusters
// give 102 slots and a last cluster of 101. The free count leaves those two out.
ClusterPlan::ClusterPlan(uint32_t dataClusters, uint32_t clusterBytes)
    : clusterBytes_(clusterBytes), used_(size_t(dataClusters) + 2, 0), freeCount_(dataClusters) {
    used_[0] = 1;
    used_[1] = 1;
}

void ClusterPlan::setUnavailable(uint32_t cluster) {
    // The test for an already used cluster keeps a repeat from lowering the free count twice.
    if (cluster < 2 || cluster >= used_.size() || used_[cluster])
        return;
    used_[cluster] = 1;
    --freeCount_;
    while (lowestFree_ < used_.size() && used_[lowestFree_])
        ++lowestFree_;
}

void ClusterPlan::keepPlacedEntries(
    const DiskEntry& folder, const std::unordered_map<const DiskEntry*, uint64_t>* folderBytes) {
    for (const auto& child : folder.children) {
        // Only what the entry still needs is claimed: the clusters a shrunken
        // directory no longer uses are free for everything else.
        uint64_t bytes = child->isFolder ? directoryBytes(*child) : fileSize(*child);
        if (child->isFolder && folderBytes) {
            const auto planned = folderBytes->find(child.get());
            if (planned != folderBytes->end())
                bytes = planned->second;
        }
        // Rounds up to whole clusters, but never beyond what the entry has: with 512-byte
        // clusters, 1,025 bytes need 3, and an entry lying on 2 claims 2 and gets the third from
        // chainFor.
        const size_t wanted =
            std::min<uint64_t>(child->clusters.size(), (bytes + clusterBytes_ - 1) / clusterBytes_);
        const std::vector<uint32_t>& clusters = child->clusters;
        size_t taken = 0;
        // Marking each cluster at once also stops a chain that visits the same cluster twice,
        // because the second visit finds it used.
        while (taken < wanted && clusters[taken] >= 2 && clusters[taken] < used_.size() &&
               !used_[clusters[taken]]) {
            used_[clusters[taken]] = 1;
            ++taken;
        }
        // It is all or nothing. The free count is charged only for a complete claim, so undoing a
        // partial one has to reset just the marks set here.
        if (wanted > 0 && taken == wanted) {
            freeCount_ -= uint32_t(taken);
            claimed_.emplace(child.get(), taken);
        } else {
            for (size_t i = 0; i < taken; ++i)
                used_[clusters[i]] = 0;
        }
        if (child->isFolder)
            keepPlacedEntries(*child, folderBytes);
    }
    while (lowestFree_ < used_.size() && used_[lowestFree_])
        ++lowestFree_;
}

// The cluster must be one this plan has marked used: nothing is checked, and releasing a free one
// would count it twice. The mark moves down so that the next search sees the gap.
void ClusterPlan::release(uint32_t cluster) {
    used_[cluster] = 0;
    ++freeCount_;
    if (cluster < lowestFree_)
        lowestFree_ = cluster;
}

// Appends to the chain, so clusters the entry kept stay in front. On failure neither the plan nor
// the chain is changed.
bool ClusterPlan::allocate(uint32_t count, std::vector<uint32_t>& chain, std::u16string& message) {
    if (count > freeCount_) {
        // Only the shortfall is reported: 10 wanted with 7 free and 512-byte clusters reads as 3
        // more clusters, 1.5 KB over.
        const uint32_t missing = count - freeCount_;
        message = formatText(u"The disk is full: %u more cluster(s) needed (%.1f KB over)", missing,
                             double(missing) * clusterBytes_ / 1024.0);
        return false;
    }
    const uint32_t end = uint32_t(used_.size());
    // The lowest run of free clusters that holds the whole request.
    for (uint32_t start = lowestFree_; start < end;) {
        if (used_[start]) {
            ++start;
            continue;
        }
        uint32_t length = 0;
        // Stops at the requested length, so a longer run is cut from its front. With 5, 6, 9, 10
        // and 11 free, a request for 3 measures 2 at cluster 5, moves on, and takes 9 to 11.
        while (start + length < end && !used_[start + length] && length < count)
            ++length;
        if (length == count) {
            for (uint32_t c = start; c < start + count; ++c) {
                used_[c] = 1;
                chain.push_back(c);
            }
            freeCount_ -= count;
            while (lowestFree_ < end && used_[lowestFree_])
                ++lowestFree_;
            return true;
        }
        start += length;
    }
    // No run is long enough: the lowest free clusters, wherever they lie.
    for (uint32_t c = lowestFree_; c < end && count > 0; ++c) {
        if (!used_[c]) {
            used_[c] = 1;
            chain.push_back(c);
            --count;
            --freeCount_;
        }
    }
    while (lowestFree_ < end && used_[lowestFree_])
        ++lowestFree_;
    return true;
}

bool ClusterPlan::chainFor(const DiskEntry& entry, uint64_t bytes, std::vector<uint32_t>& chain,
                           std::u16string& message, size_t* kept) {
    chain.clear();
    const uint64_t needed64 = (bytes + clusterBytes_ - 1) / clusterBytes_;
    // Clamped rather than truncated, so that a huge size fails as a full disk instead of wrapping
    // to a small request.
    const uint32_t needed = needed64 > UINT32_MAX ? UINT32_MAX : uint32_t(needed64);
    const auto claim = claimed_.find(&entry);
    if (claim != claimed_.end()) {
        const size_t claimedCount = claim->second;
        // A claim is handed out once; a second call for the same entry would get new clusters.
        claimed_.erase(claim);
        const size_t keep = std::min<size_t>(needed, claimedCount);
        chain.assign(entry.clusters.begin(), entry.clusters.begin() + ptrdiff_t(keep));
        // A shrunken entry gives back its tail: with 5 claimed and 3 needed, the last 2 become
        // free for entries placed after it.
        for (size_t i = keep; i < claimedCount; ++i)
            release(entry.clusters[i]);
    }
    // Read before allocate appends anything, so it counts old clusters only.
    if (kept)
        *kept = chain.size();
    if (chain.size() < needed)
        return allocate(needed - uint32_t(chain.size()), chain, message);
    return true;
}

namespace {

// Moves the saved lists out of the maps into the tree, and clears whatever an entry has no record
// for, so that no position from an earlier save lingers.
void placeEntries(DiskEntry& folder, SavedPlacement& placement, std::vector<bool>& placed) {
    const auto runs = placement.runs.find(&folder);
    if (runs != placement.runs.end())
        folder.entryRuns = std::move(runs->second);
    else
        folder.entryRuns.clear();
    for (auto& child : folder.children) {
        const auto found = placement.chains.find(child.get());
        if (found != placement.chains.end())
            child->clusters = std::move(found->second);
        else
            child->clusters.clear();
        for (uint32_t cluster : child->clusters) {
            if (cluster < placed.size())
                placed[cluster] = true;
        }
        const auto slots = placement.entrySlots.find(child.get());
        if (slots != placement.entrySlots.end())
            child->slotsOnDisk = std::move(slots->second);
        else
            child->slotsOnDisk = {};
        if (child->isFolder)
            placeEntries(*child, placement, placed);
    }
}

// Clears the chains below the folder but not its own, so a FAT32 root keeps the clusters that
// usedBytes counts.
void forgetPlacement(DiskEntry& folder) {
    for (auto& child : folder.children) {
        child->clusters.clear();
        if (child->isFolder)
            forgetPlacement(*child);
    }
}

// After a save of a volume on its medium, the files it wrote are read from
// there like every other: their host files or bytes in memory can go.
void settleOnMedium(DiskEntry& folder) {
    for (auto& child : folder.children) {
        if (child->isFolder) {
            settleOnMedium(*child);
        } else if (!child->dataOnMedium) {
            // The size is taken first, while the host file or the bytes in memory are still
            // attached.
            child->sizeOnMedium = uint32_t(fileSize(*child));
            child->dataOnMedium = true;
            child->data = {};
            child->hostPath.clear();
        }
    }
}

} // namespace

// The maps are keyed by entry address, so the tree must be the very one that was saved. Their
// contents are moved out, which leaves the placement spent.
void rememberPlacement(DiskImage& image, SavedPlacement& placement) {
    image.placedClusters.assign(size_t(image.format->dataClusters()) + 2, false);
    // A FAT32 root is a chain that a save may have grown.
    const auto root = placement.chains.find(&image.root);
    // Handled apart because placeEntries assigns chains to children only. Without a saved chain
    // the root keeps the one it has.
    if (root != placement.chains.end())
        image.root.clusters = std::move(root->second);
    placeEntries(image.root, placement, image.placedClusters);
    if (image.medium)
        settleOnMedium(image.root);
    image.defragmentAtSave = false;
    image.labelSlots = std::move(placement.labelSlots);
    image.savedLabel = image.label;
    image.savedBytes = std::move(placement.imageBytes);
}

void defragment(DiskImage& image) {
    // Its files are not in memory to be laid out afresh.
    if (image.medium) {
        image.defragmentAtSave = true;
        return;
    }
    forgetPlacement(image.root);
    // Without the bytes it was read from, the next save writes every directory
    // and the FAT anew.
    image.savedBytes.clear();
}

} // namespace kestrine
