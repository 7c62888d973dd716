#include "platform/settingsstore.h"

// Placeholder until the store lands.
namespace platform {
SettingsStore::SettingsStore(QString filePath) : m_filePath(std::move(filePath)) {}
QString SettingsStore::GetSetting(const QString &, const QString &, const QString &d) const { return d; }
bool SettingsStore::hasSetting(const QString &, const QString &) const { return false; }
void SettingsStore::SaveSetting(const QString &, const QString &, const QString &) {}
QString SettingsStore::defaultFilePath() { return {}; }
std::vector<SettingsStore::Section> SettingsStore::parse(const QString &) { return {}; }
QString SettingsStore::serialize(const std::vector<Section> &) { return {}; }
void SettingsStore::load() {}
}  // namespace platform
