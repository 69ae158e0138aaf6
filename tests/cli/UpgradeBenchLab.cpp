/*
 * Builds the bench's virtual network in the constructor, then gives tests the bridge addresses,
 * loader items, image and orvanelctl process they combine into an upgrade. Links come before the
 * switch that joins their ports, and the wait for carriers comes last.
 */
#include "cli/UpgradeBenchLab.h"

#include <random>

namespace orvanel::test {

UpgradeBenchLab::UpgradeBenchLab(size_t bootLoaders) {
    NetNamespace& sw = lab.AddHost();
    std::vector<std::string> ports = {lab.Link(pc, "198.51.100.1/24", sw, "").second};
    const auto toBridges = lab.Link(bridgesHost, BridgeAddress(0) + "/24", sw, "");
    ports.push_back(toBridges.second);
    // Starts at 1 because the link already carries address 0.
    for (size_t i = 1; i < bootLoaders; ++i)
        bridgesHost.Ip("addr add " + BridgeAddress(i) + "/24 dev " + toBridges.first);
    bootHosts = AddBootLoaderHosts(lab, sw, bootLoaders, ports);
    lab.MakeSwitch(sw, ports);
    lab.WaitForCarriers();
}

std::string UpgradeBenchLab::BridgeAddress(size_t i) {
    return "198.51.100." + std::to_string(11 + i);
}

std::string UpgradeBenchLab::LoaderItems(size_t i, const std::string& image) const {
    return "loader=" + bootHosts.hosts.at(i)->path() + ":" + bootHosts.devices.at(i) +
           ",image=" + image;
}

std::string UpgradeBenchLab::WriteImage(const std::string& name) const {
    // The fixed seed yields the same bytes on every run, whatever the name.
    std::mt19937 random(5);
    std::vector<uint8_t> bytes(29000);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return folder.Write(name, bytes);
}

std::unique_ptr<SpawnedProcess> UpgradeBenchLab::Orvanelctl(
    const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"env", "XDG_CONFIG_HOME=" + folder.path(), ORVANELCTL};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return std::make_unique<SpawnedProcess>(pc, command);
}

}  // namespace orvanel::test
