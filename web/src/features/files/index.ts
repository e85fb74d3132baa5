export {
  MAX_FILE_SIZE,
  fileService,
  fileTransferKeys,
  formatFileSize,
  getFileIcon,
  validateFile,
  pickFile,
  downloadName,
  type FileTransferRequest,
  type TransferStatus,
} from '@/features/files/file-service';
export {
  useFileUploadStore,
  startUpload,
  FILE_EVENTS,
  COMPLETED_ENTRY_MS,
  MISSING_FILE,
  type UploadEntry,
  type FileTransferInitiated,
} from '@/features/files/upload-store';
export {
  offerFile,
  useInitiateFileTransfer,
  useAcceptFileTransfer,
  useDeclineFileTransfer,
  useCancelFileTransfer,
  useDownloadFile,
  useFileTransferByMessage,
  useConversationTransfers,
  rowToTransfer,
  transfersFeedName,
} from '@/features/files/file-hooks';
export { displayState, cardView, percentText } from '@/features/files/card-state';
export { FileTransferCard } from '@/features/files/FileTransferCard';
export { FileNotice } from '@/features/files/FileNotice';
export { showFileNotice, useFileNoticeStore } from '@/features/files/file-notice';
