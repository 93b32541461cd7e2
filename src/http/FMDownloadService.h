#pragma once

#include "foundation/FMWiring.h"

#include <memory>

class FMNetworking;

// Runs the request builder's DOWNLOAD requests (resumable downloads into a
// local file), built above the HTTP layer. Without an installed one, a
// download fails at once through the request's failed block.
class FMDownloadService {
public:
    virtual ~FMDownloadService() = default;
    // Starts (or joins) the download `request` describes: fmStrUrl,
    // fmDownloadSavePath and its progress, success and error blocks.
    virtual void download(const std::shared_ptr<FMNetworking>& request) = 0;

    static FMDownloadService& fallback();
};

using FMDownloads = FMWired<FMDownloadService>;
