#include "qatester/OutputFolders.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

std::vector<std::string> outputNames(const std::vector<BatchItem>& items)
{
    std::vector<std::string> names;
    std::set<std::string> taken = {"index"};
    for (const BatchItem& item : items) {
        std::string base = std::filesystem::path(item.media).filename().string();
        if (base.empty())
            base = std::filesystem::path(item.media).parent_path().filename().string();
        for (char& c : base) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (!std::isalnum(u) && c != '.' && c != '-' && c != '_')
                c = '_';
        }
        if (base.empty() || base.find_first_not_of('.') == std::string::npos)
            base = "media" + base;
        std::string name = base;
        for (int n = 2; taken.count(name); ++n)
            name = base + "-" + std::to_string(n);
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> outputFolders(const std::string& folder, const std::vector<BatchItem>& items, bool batch)
{
    if (!batch)
        return std::vector<std::string>(items.size(), folder);
    std::vector<std::string> folders;
    for (const std::string& name : outputNames(items))
        folders.push_back((std::filesystem::path(folder) / name).string());
    return folders;
}
