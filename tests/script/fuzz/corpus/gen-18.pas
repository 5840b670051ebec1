type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: TArr;
  G1: Int64;
  G2: string;
  G3: TArr;
  G4: Double;
  G5: Integer;
  G6: Boolean;
  I11: Integer;
  I12: Integer;
  C13: Integer;
  I14: Integer;
begin
  try
    G0[Length(G2)] := High(G3);
    try
      G2 := #65535;
      try
        G5 := Pos(IntToStr(G5), G2);
      except
        on E7: EInvalidOp do
          Print(((E7.ClassName + ': ') + E7.Message));
        on E8: EInvalidOp do
          Print(((E8.ClassName + ': ') + E8.Message));
      end;
    except
      on E9: EConvertError do
        Print(((E9.ClassName + ': ') + E9.Message));
      on E10: EConvertError do
        Print(((E10.ClassName + ': ') + E10.Message));
    end;
    Print(3);
    begin
      G2 := G2 + 'a'#0'b';
      for I11 := 2 to 0 do
        for I12 := 2147483645 to 2147483647 do
          begin
            G0[(I12 - Low(Integer))] := 22;
            G2 := G2 + IntToStr((Ord('5') div (I11 xor I11))) + ('it''s' + G2[1]) + #8364 + '';
          end;
      try
        begin
          C13 := 4;
          repeat
            Dec(C13);
            Print(((7 div G5) xor ((-41) * G5)));
            Dec(G5);
          until (C13 <= 0);
        end;
        if G6 then
          begin
            Dec(G5);
            G2 := G2 + IntToStr((16 div G5)) + G2 + G2;
          end
        else
          begin
            Print((G2 + G2));
            Dec(G5);
          end;
      except
        for I14 := 5 to 1 do
          begin
            Print('Z');
            Print((((-1) or 65536) div 100));
          end;
        G5 := Low(Integer);
      end;
    end;
    Inc(G1, G5);
    begin
      G2 := G2;
      G3[(((0 shr 31) and 3) + 1)] := 2147483647;
    end;
    Print((not (-(-2))));
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
