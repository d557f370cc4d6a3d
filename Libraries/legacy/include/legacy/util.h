#pragma once
// Text and path helpers of the drive database: separators, wide text to and
// from UTF-8 (explicit codecs, no locale), folders, and the CRC of the
// container files. Wide text holds UTF-16 code units, one per wide
// character; a character above U+FFFF given whole is encoded whole.

#include <cstdint>
#include <string>

class Util
{
public:
    Util() = default;

    static std::wstring getSeparator();
    static std::string getSeparatorUTF8();
    static std::wstring convertSeparatorToSlash(const std::wstring& text);
    static std::wstring convertSlashToSeparator(const std::wstring& text);
    static std::wstring delDriveLetter(const std::wstring& text);
    // Splits at the last "/": the folder before it, the file from it on (the
    // "/" included). Without a "/" the folder is empty and the file is the text.
    static void divPathAndFileName(const std::wstring& path, std::wstring& folder, std::wstring& file);
    // CRC-32 with the polynomial 0x04C11DB7, most significant bit first, no
    // reflection and no final inversion; from 0xFFFFFFFF it is CRC-32/MPEG-2.
    static bool CalculateCRC32(unsigned* result, unsigned start, const std::uint8_t* data, int length);
    // Deletes the folder and everything in it; true when the folder went away.
    static bool DeleteDirectory(const std::wstring& folder);
    // Creates (0755) every folder along the path up to its last "/".
    static bool checkExistenceOfFolder(const std::wstring& path);
    static std::string WStringToString(const std::wstring& text);
    static std::wstring StringToWString(const std::string& text);
    static std::string CHARToString(const char* text);
    static std::string WCHARToString(const wchar_t* text);
    static std::string stringString(const std::string& text);

    // The same folder helpers over 8-bit paths, byte for byte.
    static bool deleteDirectoryBytes(const std::string& folder);
    static void createFoldersAlong(const std::string& path);
};
