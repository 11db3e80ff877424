#include "stack/user/obdcdc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "stack/common/ami.h"
#include "stack/common/eventdefs.h"
#include "stack/user/eventu.h"
#include "stack/user/obdu.h"

namespace
{

constexpr std::size_t kEntryHeadSize = 7;   // index u16, sub-index u8, size u32

struct tObdCdcInstance
{
    const std::uint8_t* pCdcBuffer;
    std::size_t cdcBufSize;
    std::string fileName;
};

tObdCdcInstance cdcInstance_l;

// One load: reads elements one after the other from the buffer or the file.
// The file form reads each element into one reusable buffer; a size is
// checked against the bytes left before any memory is taken, so a corrupt
// size field never allocates more than the file holds.
struct tCdcReader
{
    std::FILE* pFile = nullptr;
    const std::uint8_t* pPos = nullptr;   // buffer form
    std::size_t remaining = 0;
    std::vector<std::uint8_t> readBuf;     // file form

    ~tCdcReader()
    {
        if (pFile != nullptr)
            std::fclose(pFile);
    }

    // Points *ppData at the next size bytes. 0, or the error code to report.
    tPlkError read(std::size_t size, const std::uint8_t** ppData)
    {
        if (size > remaining)
            return kErrorObdInvalidDcf;
        if (pFile == nullptr)
        {
            *ppData = pPos;
            pPos += size;
            remaining -= size;
            return kErrorOk;
        }
        if (size == 0)
            return kErrorObdInvalidDcf;   // a read that returns nothing
        if (size > readBuf.size())
        {
            try
            {
                readBuf.resize(size);
            }
            catch (const std::bad_alloc&)
            {
                return kErrorObdOutOfMemory;
            }
        }
        if (std::fread(readBuf.data(), 1, size, pFile) != size)
            return kErrorObdInvalidDcf;
        remaining -= size;
        *ppData = readBuf.data();
        return kErrorOk;
    }
};

tPlkError postCdcError(tPlkError error, std::size_t argSize = 0, const void* pArg = nullptr)
{
    return eventu_postError(EventSourceObdu, error, argSize, pArg);
}

// False when the file cannot be read; *pPostRet: the result of reporting it.
bool openFile(tCdcReader* pReader, tPlkError* pPostRet)
{
    pReader->pFile = std::fopen(cdcInstance_l.fileName.c_str(), "rb");
    long fileSize = -1;
    if (pReader->pFile != nullptr && std::fseek(pReader->pFile, 0, SEEK_END) == 0)
    {
        fileSize = std::ftell(pReader->pFile);
        if (fileSize >= 0 && std::fseek(pReader->pFile, 0, SEEK_SET) != 0)
            fileSize = -1;
    }
    if (fileSize < 0)
    {
        std::uint32_t sysError = static_cast<std::uint32_t>(errno);
        *pPostRet = postCdcError(kErrorObdErrnoSet, sizeof(sysError), &sysError);
        return false;
    }
    pReader->remaining = static_cast<std::size_t>(fileSize);
    return true;
}

// Reads and writes every entry; returns the code to report (0: none).
tPlkError loadEntries(tCdcReader* pReader, tPlkError* pPostRet)
{
    const std::uint8_t* pData = nullptr;
    tPlkError ret = pReader->read(4, &pData);
    if (ret != kErrorOk)
        return ret;
    std::uint32_t entryCount = ami_getUint32Le(pData);
    if (entryCount == 0)
        return kErrorObdNoConfigData;

    for (std::uint32_t entry = 0; entry < entryCount; ++entry)
    {
        ret = pReader->read(kEntryHeadSize, &pData);
        if (ret != kErrorOk)
            return ret;
        std::uint32_t entryData[2] = {ami_getUint16Le(pData), pData[2]};
        std::uint32_t dataSize = ami_getUint32Le(pData + 3);
        ret = pReader->read(dataSize, &pData);
        if (ret != kErrorOk)
            return ret;
        ret = obdu_writeEntryFromLe(entryData[0], entryData[1], pData, dataSize);
        if (ret != kErrorOk)
        {
            *pPostRet = postCdcError(ret, sizeof(entryData), entryData);
            if (*pPostRet != kErrorOk)
                return kErrorOk;
        }
    }
    return kErrorOk;
}

} // namespace

tPlkError obdcdc_init(void)
{
    cdcInstance_l = tObdCdcInstance{};
    return kErrorOk;
}

tPlkError obdcdc_exit(void)
{
    cdcInstance_l = tObdCdcInstance{};
    return kErrorOk;
}

void obdcdc_setBuffer(const void* pCdc, std::size_t cdcSize)
{
    cdcInstance_l.pCdcBuffer = static_cast<const std::uint8_t*>(pCdc);
    cdcInstance_l.cdcBufSize = cdcSize;
}

void obdcdc_setFilename(const char* pFileName)
{
    cdcInstance_l.fileName = pFileName != nullptr ? pFileName : "";
}

tPlkError obdcdc_loadCdc(void)
{
    tCdcReader reader;
    tPlkError postRet = kErrorOk;
    if (cdcInstance_l.pCdcBuffer != nullptr)
    {
        reader.pPos = cdcInstance_l.pCdcBuffer;
        reader.remaining = cdcInstance_l.cdcBufSize;
    }
    else if (!cdcInstance_l.fileName.empty())
    {
        if (!openFile(&reader, &postRet))
            return postRet;
    }
    else
    {
        return kErrorObdInvalidDcf;
    }

    tPlkError ret = loadEntries(&reader, &postRet);
    if (ret != kErrorOk)
        postRet = postCdcError(ret);
    return postRet;
}
