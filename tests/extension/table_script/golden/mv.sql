CREATE MATERIALIZED VIEW gold.mv
WITH (fillfactor='90') AS
 SELECT indexed.id,
    indexed.name
   FROM gold.indexed
  WITH NO DATA;
ALTER TABLE ONLY gold.mv ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.mv ALTER COLUMN name SET STATISTICS 50;
ALTER TABLE ONLY gold.mv ALTER COLUMN name SET (pg_attver=N);
COMMENT ON MATERIALIZED VIEW gold.mv IS 'materialized';
CREATE INDEX mv_id ON gold.mv USING btree (id);
