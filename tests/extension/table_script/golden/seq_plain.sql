CREATE SEQUENCE gold.seq_plain
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;
COMMENT ON SEQUENCE gold.seq_plain IS 'stands alone';
SECURITY LABEL FOR relgraft_test ON SEQUENCE gold.seq_plain IS 'sequence secret';
