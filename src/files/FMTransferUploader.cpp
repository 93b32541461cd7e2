#include "files/FMTransferUploader.h"

#include "foundation/FMDispatch.h"

namespace {

// No object-storage side in this build: every upload run ends with an error.
class NoUploads final : public FMTransferUploader {
public:
    void prepareUpload(FMOSSFileTask&, Done done) override {
        FMDispatch::mainAsync([done = std::move(done)] {
            auto error = std::make_shared<FMError>(FMError::refused());
            error->localizedDescription = QStringLiteral("Uploads are not available.");
            done(error);
        });
    }
    void startUpload(FMOSSFileTask&) override {}
    void cancelUpload(FMOSSFileTask&) override {}
};

} // namespace

FMTransferUploader& FMTransferUploader::fallback() {
    static NoUploads none;
    return none;
}
