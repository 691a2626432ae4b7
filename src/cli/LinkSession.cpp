#include "LinkSession.h"

#include "CliProject.h"

#include "link/Address.h"

namespace tarvik::cli {

using namespace tarvik::link;

int LinkSession::Open(CliContext& ctx) {
    if (!LoadCliProject(ctx, &project_)) return kExitBadInput;
    QString why;
    if (!modems_.Load(&why)) ctx.err << "tarvik-cli: " << why << "\n";
    project::LoadModemConfigToProject(project_, project_.SettingsFileName(), {}, modems_, project_.SettingsFileName(),
                                      {});
    settings_ = std::make_unique<project::TProjectConnectionSettings>(project_, &modems_);
    settings_->SetBaudOverride(ctx.global.baud);

    link_.SetCommunicationProgress(&progress_);
    owner_ = std::make_unique<TConnectionOwner>(link_, *settings_);
    QTextStream* err = &ctx.err;
    owner_->DisplayError = [err](const QString& text) { *err << "tarvik-cli: " << text << "\n"; err->flush(); };
    owner_->DisplayComError = owner_->DisplayError;
    owner_->RestoreDirectSettings();

    const QString address = ctx.global.address.isEmpty()
                                ? QString("COM%1").arg(std::max(1, project_.ComSettings.Direct.DefaultComPort))
                                : ctx.global.address;
    QString site, bare;
    SplitAddressBarText(address, &site, &bare);
    if (AddressType(bare, project_.Options.UsePacketsOverTCPIP) == atUnknown) {
        ctx.err << "tarvik-cli: the address " << bare << " is neither a serial port, a telephone number nor "
                << "a network address\n";
        return kExitUsage;
    }
    owner_->SetGenerationSelectorIndex(project_.ComSettings.DefaultLoggerGeneration.Direct == 2 ? 1 : 0);
    owner_->SetAddressBarText(address);
    if (ctx.global.generation > 0) owner_->SetGenerationSelectorIndex(ctx.global.generation - 1);
    if (!owner_->ConnectIfNeeded()) return kExitComm;
    open_ = true;
    generation_ = owner_->LastGeneration();
    kind_ = owner_->LastKind();
    return kExitOk;
}

void LinkSession::Close() {
    if (owner_ && open_) owner_->DisconnectIfNeeded();
    open_ = false;
}

int LinkSession::Fail(CliContext& ctx, const QString& what, int32_t result, const QString& errorText) {
    ctx.err << "tarvik-cli: " << what << ": " << ResultCodeName(result) << "\n";
    if (!link_.LastOpenError().isEmpty()) ctx.err << link_.LastOpenError() << "\n";
    if (!errorText.isEmpty()) ctx.err << errorText;
    ctx.err.flush();
    return kExitComm;
}

}  // namespace tarvik::cli
