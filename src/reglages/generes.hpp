#pragma once
// What a capture step of a settings element hands to the capture engine.

#include <filesystem>
#include <string>
#include <vector>

namespace bv {

// A file written in the capture's work folder and the relative path it takes in
// the migration folder.
struct FichierGenere {
    std::filesystem::path local;
    std::string stockage;
    bool operator==(const FichierGenere&) const = default;
};

using FichiersGeneres = std::vector<FichierGenere>;

}  // namespace bv
