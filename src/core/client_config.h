#pragma once
// The client's configuration as the app reads it (assets/config, a --config
// file, flags): the servers, the message cipher's key, the pages and the
// assets GS loads. GS holds the one copy (GS::config).
#include <string>
#include <vector>

enum class ChooseSERVER { Local = 0, Dev = 1, Live = 2 };

struct ClientConfig {
    ChooseSERVER server = ChooseSERVER::Local;
    std::vector<std::string> serverUrls;
    std::vector<std::string> uploadImagePaths;
    std::string internetCheckUrl;
    std::string encryptionKey;
    std::string encryptionIv;
    std::string storeUrl;         // the store page
    std::string privacyPolicyUrl;       // the privacy page the sign-in screen opens
    std::string depositPageUrl;         // the payment page; the deposit form adds the amount and the user id
    std::vector<std::string> clipFiles;  // sound effects by id, relative to the assets folder
    std::string countryDetailFile;       // relative to the assets folder
    std::string countryFolder = "flags";  // under art/
};
