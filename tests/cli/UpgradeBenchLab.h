#pragma once

// What the tests of several bridges upgraded at once share: a bench of simulated bridges whose
// boot loaders each have a link of their own.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "support/BootLoaderHosts.h"
#include "support/NetLab.h"
#include "support/SpawnedProcess.h"
#include "support/TemporaryFolder.h"

namespace orvanel::test {

// A bench on one switch: the PC (198.51.100.1/24), a host of simulated bridges (198.51.100.11
// and on), and a host for each bridge's boot loader, where it runs on a link of its own
// without an address until it takes the one offered.
class UpgradeBenchLab : public testing::Test {
protected:
    explicit UpgradeBenchLab(size_t bootLoaders);

    // The address of the i-th bridge, counted from 0: 198.51.100.11 and on.
    static std::string BridgeAddress(size_t i);
    // The --bridge items that give a bridge its boot loader on the i-th boot loaders' host,
    // where it expects the image.
    std::string LoaderItems(size_t i, const std::string& image) const;
    // An image of 57 blocks in the test's folder.
    std::string WriteImage(const std::string& name) const;
    // orvanelctl run on the PC, with its settings in the test's folder.
    std::unique_ptr<SpawnedProcess> Orvanelctl(const std::vector<std::string>& arguments) const;

    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    NetNamespace& bridgesHost = lab.AddHost();
    BootLoaderHosts bootHosts;
    TemporaryFolder folder;
};

}  // namespace orvanel::test
