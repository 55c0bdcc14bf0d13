#pragma once
// What a restore checks before it writes into a folder outside the target that a
// migration folder or a settings file names: not a folder of the system, reached
// without a link, and the target owner's.

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace bv {

// The root, and /etc, /usr, /bin, /sbin, /lib*, /boot, /var, /root, /opt, /srv,
// /proc, /sys, /dev, /run, /tmp with everything below them. Read from the path
// as written (absolute, "." and ".." resolved lexically); anything else is false.
bool dossier_du_systeme(const std::filesystem::path& chemin);

// The owner of `chemin`, or else of the nearest folder above it that exists
// (links followed); nothing when none can be read.
std::optional<uid_t> proprietaire(const std::filesystem::path& chemin);

// No part of the absolute path `chemin` that exists is a symbolic link.
bool atteint_sans_lien(const std::filesystem::path& chemin);

}  // namespace bv
